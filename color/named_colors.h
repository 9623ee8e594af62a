// SPDX-License-Identifier: MIT
// The color names an XPM color string may give instead of hexadecimal: 234
// rows of a name and its color packed as 0x00BBGGRR. The lookup halves the
// table, so the rows stand in ascending order under CompareColorNames; the
// checks at the end of this file refuse to build a table that breaks that
// order or the other rules the lookup relies on.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Quillon::Xpm {

struct NamedColorEntry {
  std::string_view name;  // ASCII letters and digits only
  std::uint32_t packed;   // 0x00BBGGRR
};

inline constexpr std::size_t NamedColorCount = 234;

[[nodiscard]] constexpr std::uint32_t PackRgb(std::uint8_t red, std::uint8_t green,
                                              std::uint8_t blue) noexcept {
  return std::uint32_t{blue} << 16 | std::uint32_t{green} << 8 | std::uint32_t{red};
}

// 'A'-'Z' become 'a'-'z'; every other byte stays as it is, whatever the locale.
[[nodiscard]] constexpr unsigned char FoldColorNameByte(unsigned char ch) noexcept {
  return ch >= 'A' && ch <= 'Z' ? static_cast<unsigned char>(ch - 'A' + 'a') : ch;
}

// The order of the table: byte by byte as unsigned values with ASCII letters
// folded, the first difference deciding and a name that is the beginning of
// another coming first. Negative, zero or positive.
[[nodiscard]] constexpr int CompareColorNames(std::string_view a, std::string_view b) noexcept {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char left = FoldColorNameByte(static_cast<unsigned char>(a[i]));
    const unsigned char right = FoldColorNameByte(static_cast<unsigned char>(b[i]));
    if (left != right) return left < right ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

namespace detail {

void ChannelOutOfRange();  // never defined: a call in constant evaluation stops the build

consteval std::uint32_t Rgb(int red, int green, int blue) {
  for (const int channel : {red, green, blue}) {
    if (channel < 0 || channel > 255) ChannelOutOfRange();
  }
  return PackRgb(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                 static_cast<std::uint8_t>(blue));
}

}  // namespace detail

// Fifteen names are written in lower case, the others as capitalised words run
// together; case does not matter to the lookup. "Gray0" to "Gray100" form the
// gray ramp (see GrayRampLevel below), sorted as text, so "Gray10" and
// "Gray100" come before "Gray11".
inline constexpr auto NamedColorTable = [] {
  using detail::Rgb;
  return std::to_array<NamedColorEntry>({
      {"AliceBlue", Rgb(240, 248, 255)},
      {"AntiqueWhite", Rgb(250, 235, 215)},
      {"Aquamarine", Rgb(50, 191, 193)},
      {"Azure", Rgb(240, 255, 255)},
      {"Beige", Rgb(245, 245, 220)},
      {"Bisque", Rgb(255, 228, 196)},
      {"Black", Rgb(0, 0, 0)},
      {"BlanchedAlmond", Rgb(255, 235, 205)},
      {"Blue", Rgb(0, 0, 255)},
      {"BlueViolet", Rgb(138, 43, 226)},
      {"Brown", Rgb(165, 42, 42)},
      {"burlywood", Rgb(222, 184, 135)},
      {"CadetBlue", Rgb(95, 146, 158)},
      {"chartreuse", Rgb(127, 255, 0)},
      {"chocolate", Rgb(210, 105, 30)},
      {"Coral", Rgb(255, 114, 86)},
      {"CornflowerBlue", Rgb(34, 34, 152)},
      {"cornsilk", Rgb(255, 248, 220)},
      {"Cyan", Rgb(0, 255, 255)},
      {"DarkGoldenrod", Rgb(184, 134, 11)},
      {"DarkGreen", Rgb(0, 86, 45)},
      {"DarkKhaki", Rgb(189, 183, 107)},
      {"DarkOliveGreen", Rgb(85, 86, 47)},
      {"DarkOrange", Rgb(255, 140, 0)},
      {"DarkOrchid", Rgb(139, 32, 139)},
      {"DarkSalmon", Rgb(233, 150, 122)},
      {"DarkSeaGreen", Rgb(143, 188, 143)},
      {"DarkSlateBlue", Rgb(56, 75, 102)},
      {"DarkSlateGray", Rgb(47, 79, 79)},
      {"DarkTurquoise", Rgb(0, 166, 166)},
      {"DarkViolet", Rgb(148, 0, 211)},
      {"DeepPink", Rgb(255, 20, 147)},
      {"DeepSkyBlue", Rgb(0, 191, 255)},
      {"DimGray", Rgb(84, 84, 84)},
      {"DodgerBlue", Rgb(30, 144, 255)},
      {"Firebrick", Rgb(142, 35, 35)},
      {"FloralWhite", Rgb(255, 250, 240)},
      {"ForestGreen", Rgb(80, 159, 105)},
      {"gainsboro", Rgb(220, 220, 220)},
      {"GhostWhite", Rgb(248, 248, 255)},
      {"Gold", Rgb(218, 170, 0)},
      {"Goldenrod", Rgb(239, 223, 132)},
      {"Gray", Rgb(126, 126, 126)},
      {"Gray0", Rgb(0, 0, 0)},
      {"Gray1", Rgb(3, 3, 3)},
      {"Gray10", Rgb(26, 26, 26)},
      {"Gray100", Rgb(255, 255, 255)},
      {"Gray11", Rgb(28, 28, 28)},
      {"Gray12", Rgb(31, 31, 31)},
      {"Gray13", Rgb(33, 33, 33)},
      {"Gray14", Rgb(36, 36, 36)},
      {"Gray15", Rgb(38, 38, 38)},
      {"Gray16", Rgb(41, 41, 41)},
      {"Gray17", Rgb(43, 43, 43)},
      {"Gray18", Rgb(46, 46, 46)},
      {"Gray19", Rgb(48, 48, 48)},
      {"Gray2", Rgb(5, 5, 5)},
      {"Gray20", Rgb(51, 51, 51)},
      {"Gray21", Rgb(54, 54, 54)},
      {"Gray22", Rgb(56, 56, 56)},
      {"Gray23", Rgb(59, 59, 59)},
      {"Gray24", Rgb(61, 61, 61)},
      {"Gray25", Rgb(64, 64, 64)},
      {"Gray26", Rgb(66, 66, 66)},
      {"Gray27", Rgb(69, 69, 69)},
      {"Gray28", Rgb(71, 71, 71)},
      {"Gray29", Rgb(74, 74, 74)},
      {"Gray3", Rgb(8, 8, 8)},
      {"Gray30", Rgb(77, 77, 77)},
      {"Gray31", Rgb(79, 79, 79)},
      {"Gray32", Rgb(82, 82, 82)},
      {"Gray33", Rgb(84, 84, 84)},
      {"Gray34", Rgb(87, 87, 87)},
      {"Gray35", Rgb(89, 89, 89)},
      {"Gray36", Rgb(92, 92, 92)},
      {"Gray37", Rgb(94, 94, 94)},
      {"Gray38", Rgb(97, 97, 97)},
      {"Gray39", Rgb(99, 99, 99)},
      {"Gray4", Rgb(10, 10, 10)},
      {"Gray40", Rgb(102, 102, 102)},
      {"Gray41", Rgb(105, 105, 105)},
      {"Gray42", Rgb(107, 107, 107)},
      {"Gray43", Rgb(110, 110, 110)},
      {"Gray44", Rgb(112, 112, 112)},
      {"Gray45", Rgb(115, 115, 115)},
      {"Gray46", Rgb(117, 117, 117)},
      {"Gray47", Rgb(120, 120, 120)},
      {"Gray48", Rgb(122, 122, 122)},
      {"Gray49", Rgb(125, 125, 125)},
      {"Gray5", Rgb(13, 13, 13)},
      {"Gray50", Rgb(127, 127, 127)},
      {"Gray51", Rgb(130, 130, 130)},
      {"Gray52", Rgb(133, 133, 133)},
      {"Gray53", Rgb(135, 135, 135)},
      {"Gray54", Rgb(138, 138, 138)},
      {"Gray55", Rgb(140, 140, 140)},
      {"Gray56", Rgb(143, 143, 143)},
      {"Gray57", Rgb(145, 145, 145)},
      {"Gray58", Rgb(148, 148, 148)},
      {"Gray59", Rgb(150, 150, 150)},
      {"Gray6", Rgb(15, 15, 15)},
      {"Gray60", Rgb(153, 153, 153)},
      {"Gray61", Rgb(156, 156, 156)},
      {"Gray62", Rgb(158, 158, 158)},
      {"Gray63", Rgb(161, 161, 161)},
      {"Gray64", Rgb(163, 163, 163)},
      {"Gray65", Rgb(166, 166, 166)},
      {"Gray66", Rgb(168, 168, 168)},
      {"Gray67", Rgb(171, 171, 171)},
      {"Gray68", Rgb(173, 173, 173)},
      {"Gray69", Rgb(176, 176, 176)},
      {"Gray7", Rgb(18, 18, 18)},
      {"Gray70", Rgb(179, 179, 179)},
      {"Gray71", Rgb(181, 181, 181)},
      {"Gray72", Rgb(184, 184, 184)},
      {"Gray73", Rgb(186, 186, 186)},
      {"Gray74", Rgb(189, 189, 189)},
      {"Gray75", Rgb(191, 191, 191)},
      {"Gray76", Rgb(194, 194, 194)},
      {"Gray77", Rgb(196, 196, 196)},
      {"Gray78", Rgb(199, 199, 199)},
      {"Gray79", Rgb(201, 201, 201)},
      {"Gray8", Rgb(20, 20, 20)},
      {"Gray80", Rgb(204, 204, 204)},
      {"Gray81", Rgb(207, 207, 207)},
      {"Gray82", Rgb(209, 209, 209)},
      {"Gray83", Rgb(212, 212, 212)},
      {"Gray84", Rgb(214, 214, 214)},
      {"Gray85", Rgb(217, 217, 217)},
      {"Gray86", Rgb(219, 219, 219)},
      {"Gray87", Rgb(222, 222, 222)},
      {"Gray88", Rgb(224, 224, 224)},
      {"Gray89", Rgb(227, 227, 227)},
      {"Gray9", Rgb(23, 23, 23)},
      {"Gray90", Rgb(229, 229, 229)},
      {"Gray91", Rgb(232, 232, 232)},
      {"Gray92", Rgb(235, 235, 235)},
      {"Gray93", Rgb(237, 237, 237)},
      {"Gray94", Rgb(240, 240, 240)},
      {"Gray95", Rgb(242, 242, 242)},
      {"Gray96", Rgb(245, 245, 245)},
      {"Gray97", Rgb(247, 247, 247)},
      {"Gray98", Rgb(250, 250, 250)},
      {"Gray99", Rgb(252, 252, 252)},
      {"Green", Rgb(0, 255, 0)},
      {"GreenYellow", Rgb(173, 255, 47)},
      {"honeydew", Rgb(240, 255, 240)},
      {"HotPink", Rgb(255, 105, 180)},
      {"IndianRed", Rgb(107, 57, 57)},
      {"ivory", Rgb(255, 255, 240)},
      {"Khaki", Rgb(179, 179, 126)},
      {"lavender", Rgb(230, 230, 250)},
      {"LavenderBlush", Rgb(255, 240, 245)},
      {"LawnGreen", Rgb(124, 252, 0)},
      {"LemonChiffon", Rgb(255, 250, 205)},
      {"LightBlue", Rgb(176, 226, 255)},
      {"LightCoral", Rgb(240, 128, 128)},
      {"LightCyan", Rgb(224, 255, 255)},
      {"LightGoldenrod", Rgb(238, 221, 130)},
      {"LightGoldenrodYellow", Rgb(250, 250, 210)},
      {"LightGray", Rgb(168, 168, 168)},
      {"LightPink", Rgb(255, 182, 193)},
      {"LightSalmon", Rgb(255, 160, 122)},
      {"LightSeaGreen", Rgb(32, 178, 170)},
      {"LightSkyBlue", Rgb(135, 206, 250)},
      {"LightSlateBlue", Rgb(132, 112, 255)},
      {"LightSlateGray", Rgb(119, 136, 153)},
      {"LightSteelBlue", Rgb(124, 152, 211)},
      {"LightYellow", Rgb(255, 255, 224)},
      {"LimeGreen", Rgb(0, 175, 20)},
      {"linen", Rgb(250, 240, 230)},
      {"Magenta", Rgb(255, 0, 255)},
      {"Maroon", Rgb(143, 0, 82)},
      {"MediumAquamarine", Rgb(0, 147, 143)},
      {"MediumBlue", Rgb(50, 50, 204)},
      {"MediumForestGreen", Rgb(50, 129, 75)},
      {"MediumGoldenrod", Rgb(209, 193, 102)},
      {"MediumOrchid", Rgb(189, 82, 189)},
      {"MediumPurple", Rgb(147, 112, 219)},
      {"MediumSeaGreen", Rgb(52, 119, 102)},
      {"MediumSlateBlue", Rgb(106, 106, 141)},
      {"MediumSpringGreen", Rgb(35, 142, 35)},
      {"MediumTurquoise", Rgb(0, 210, 210)},
      {"MediumVioletRed", Rgb(213, 32, 121)},
      {"MidnightBlue", Rgb(47, 47, 100)},
      {"MintCream", Rgb(245, 255, 250)},
      {"MistyRose", Rgb(255, 228, 225)},
      {"moccasin", Rgb(255, 228, 181)},
      {"NavajoWhite", Rgb(255, 222, 173)},
      {"Navy", Rgb(35, 35, 117)},
      {"NavyBlue", Rgb(35, 35, 117)},
      {"OldLace", Rgb(253, 245, 230)},
      {"OliveDrab", Rgb(107, 142, 35)},
      {"Orange", Rgb(255, 135, 0)},
      {"OrangeRed", Rgb(255, 69, 0)},
      {"Orchid", Rgb(239, 132, 239)},
      {"PaleGoldenrod", Rgb(238, 232, 170)},
      {"PaleGreen", Rgb(115, 222, 120)},
      {"PaleTurquoise", Rgb(175, 238, 238)},
      {"PaleVioletRed", Rgb(219, 112, 147)},
      {"PapayaWhip", Rgb(255, 239, 213)},
      {"PeachPuff", Rgb(255, 218, 185)},
      {"peru", Rgb(205, 133, 63)},
      {"Pink", Rgb(255, 181, 197)},
      {"Plum", Rgb(197, 72, 155)},
      {"PowderBlue", Rgb(176, 224, 230)},
      {"purple", Rgb(160, 32, 240)},
      {"Red", Rgb(255, 0, 0)},
      {"RosyBrown", Rgb(188, 143, 143)},
      {"RoyalBlue", Rgb(65, 105, 225)},
      {"SaddleBrown", Rgb(139, 69, 19)},
      {"Salmon", Rgb(233, 150, 122)},
      {"SandyBrown", Rgb(244, 164, 96)},
      {"SeaGreen", Rgb(82, 149, 132)},
      {"seashell", Rgb(255, 245, 238)},
      {"Sienna", Rgb(150, 82, 45)},
      {"SkyBlue", Rgb(114, 159, 255)},
      {"SlateBlue", Rgb(126, 136, 171)},
      {"SlateGray", Rgb(112, 128, 144)},
      {"snow", Rgb(255, 250, 250)},
      {"SpringGreen", Rgb(65, 172, 65)},
      {"SteelBlue", Rgb(84, 112, 170)},
      {"Tan", Rgb(222, 184, 135)},
      {"Thistle", Rgb(216, 191, 216)},
      {"tomato", Rgb(255, 99, 71)},
      {"Transparent", Rgb(0, 0, 1)},
      {"Turquoise", Rgb(25, 204, 223)},
      {"Violet", Rgb(156, 62, 206)},
      {"VioletRed", Rgb(243, 62, 150)},
      {"Wheat", Rgb(245, 222, 179)},
      {"White", Rgb(255, 255, 255)},
      {"WhiteSmoke", Rgb(245, 245, 245)},
      {"Yellow", Rgb(255, 255, 0)},
      {"YellowGreen", Rgb(50, 216, 56)},
  });
}();

namespace detail {

// The level of the ramp's row "Gray<n>": 255 * n / 100 to the nearest integer.
// Five n fall exactly on a half; the table rounds 10, 30 and 70 up and 50 and
// 90 down.
consteval int GrayRampLevel(int n) {
  const int scaled = 255 * n;
  const int level = scaled / 100;
  const int rest = scaled % 100;
  if (rest != 50) return rest > 50 ? level + 1 : level;
  return n == 50 || n == 90 ? level : level + 1;
}

// What the lookup relies on in a table it halves: rows in ascending order, no
// two names equal (they would stand side by side), and every name in the form
// the lookup compares. The lookup drops spaces and reads a "grey" as "gray",
// so a name holding either could never be found; the loader passes at most 39
// characters.
consteval bool IsLookupTable(std::span<const NamedColorEntry> table) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (CompareColorNames(table[i - 1].name, table[i].name) >= 0) return false;
  }
  for (const NamedColorEntry& row : table) {
    if (row.name.empty() || row.name.size() > 39) return false;
    for (const char ch : row.name) {
      const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
      if (!letter && !(ch >= '0' && ch <= '9')) return false;  // a space among them
    }
    for (std::size_t i = 0; i + 4 <= row.name.size(); ++i) {
      if (CompareColorNames(row.name.substr(i, 4), "grey") == 0) return false;
    }
  }
  return true;
}

consteval bool GrayRampComplete() {
  for (int n = 0; n <= 100; ++n) {
    std::array<char, 8> name = {'G', 'r', 'a', 'y'};
    std::size_t length = 4;
    if (n >= 100) name[length++] = static_cast<char>('0' + n / 100);
    if (n >= 10) name[length++] = static_cast<char>('0' + n / 10 % 10);
    name[length++] = static_cast<char>('0' + n % 10);
    const std::string_view wanted(name.data(), length);
    const int level = GrayRampLevel(n);
    bool found = false;
    for (const NamedColorEntry& row : NamedColorTable) {
      if (row.name == wanted) found = row.packed == Rgb(level, level, level);
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace detail

static_assert(NamedColorTable.size() == NamedColorCount, "the table has 234 rows");
static_assert(detail::IsLookupTable(NamedColorTable),
              "rows out of order, two names equal once letters are folded, or a name that is "
              "empty, too long, or holds a space, a non-alphanumeric or \"grey\"");
static_assert(detail::GrayRampComplete(), "a row Gray0 to Gray100 missing or off its level");
// Halving 234 rows takes at most 8 comparisons.
static_assert(std::bit_width(NamedColorCount) <= 8);

}  // namespace Quillon::Xpm
