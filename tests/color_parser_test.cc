// SPDX-License-Identifier: MIT
// The color string parser: the three hexadecimal forms and their quirks, the
// failures that leave the caller's ColorValue alone, and the named lookup with
// its letter case, spaces, "grey", unknown names and long strings.
#include "quillon-xpm/color/color_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/named_colors.h"
#include "color/x11_colors.h"
#include "tests/support/alloc_fail.h"

namespace Quillon::Xpm {
namespace {

using Quillon::Testing::AllocationScope;

// Deliberately inconsistent, so that a write to any one field shows.
constexpr ColorValue kSentinel = {0xA5A5A5A5u, 1, 2, 3};

// Red is the low byte and blue the third: 50, 191, 193 gives 193 * 65536 + 191 * 256 + 50, which
// is 0xC1BF32.
std::uint32_t Packed(int red, int green, int blue) {
  return static_cast<std::uint32_t>(blue) * 65536u + static_cast<std::uint32_t>(green) * 256u +
         static_cast<std::uint32_t>(red);
}

// Checks packed against the same three numbers as the channels, so a parse that fills one form and
// not the other fails.
void ExpectColor(const ColorValue& color, int red, int green, int blue) {
  EXPECT_EQ(color.red, red);
  EXPECT_EQ(color.green, green);
  EXPECT_EQ(color.blue, blue);
  EXPECT_EQ(color.packed, Packed(red, green, blue));
}

void ExpectUntouched(const ColorValue& color) {
  EXPECT_EQ(color.packed, kSentinel.packed);
  EXPECT_EQ(color.red, kSentinel.red);
  EXPECT_EQ(color.green, kSentinel.green);
  EXPECT_EQ(color.blue, kSentinel.blue);
}

// The three out-parameters of ParseHexColor and ParseNamedColor, preset to a
// value no parse gives, so that a write shows.
struct Channels {
  std::int32_t red = -1;
  std::int32_t green = -1;
  std::int32_t blue = -1;
  // Compares the three channels, so one EXPECT_EQ covers them together.
  bool operator==(const Channels&) const = default;
};

// GoogleTest prints a failed comparison through this operator. It finds it by argument type, so it
// has to stay in the namespace of Channels.
std::ostream& operator<<(std::ostream& out, const Channels& c) {
  return out << '(' << c.red << ", " << c.green << ", " << c.blue << ')';
}

// Returns the parser's status and leaves the channels in out. On a refusal out should still hold
// its -1 presets, which callers check against Channels{}.
std::int32_t Hex(const char* text, Channels& out) {
  return ParseHexColor(text, out.red, out.green, out.blue);
}

// Unlike Hex, this is expected to return 1 for unknown names and for null too, with red as the
// color.
std::int32_t Named(const char* text, Channels& out) {
  return ParseNamedColor(text, out.red, out.green, out.blue);
}

std::string Printable(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    // The character functions take an int that must be in the range of unsigned char, so a plain
    // char such as 0xFF, negative where char is signed, has to be converted first.
    const auto byte = static_cast<unsigned char>(ch);
    // The backslash is escaped as well, so a literal one in the text can't be confused with the
    // start of an escape.
    if (std::isprint(byte) && byte != '\\') {
      out += ch;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// Test names may hold only letters, digits and '_'.
std::string CaseName(std::string_view text) {
  // "#1 2" becomes "Hash1_2" and a tab before "Red" gives "x09Red". Different texts could still
  // end up alike, so the callers put the case's index in front to keep test names unique.
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (std::isalnum(byte)) {
      out += ch;
    } else if (ch == '#') {
      out += "Hash";
    } else if (ch == ' ') {
      out += "_";
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "x%02X", byte);
      out += escaped;
    }
  }
  // GoogleTest doesn't accept an empty name, so a text without characters gets a word of its own.
  return out.empty() ? "Empty" : out;
}

TEST(HexDigitValueTest, EveryByte) {
  constexpr std::string_view kLower = "0123456789abcdef";
  constexpr std::string_view kUpper = "0123456789ABCDEF";
  for (int byte = 0; byte <= 255; ++byte) {
    SCOPED_TRACE(byte);
    const char ch = static_cast<char>(byte);
    // Zero is also the answer expected for a byte that is no hex digit, so 'g' and '0' both give
    // 0. The decimal digits stand at the same positions in both lists, so the second search
    // doesn't change what the first one found.
    std::size_t expected = 0;
    if (byte != 0 && kLower.find(ch) != std::string_view::npos) expected = kLower.find(ch);
    if (byte != 0 && kUpper.find(ch) != std::string_view::npos) expected = kUpper.find(ch);
    EXPECT_EQ(HexDigitValue(static_cast<unsigned char>(byte)), static_cast<std::int32_t>(expected));
  }
}

struct HexCase {
  const char* text;
  int red;
  int green;
  int blue;
};

class HexFormTest : public testing::TestWithParam<HexCase> {};

TEST_P(HexFormTest, Parses) {
  const HexCase& c = GetParam();
  ColorValue color = kSentinel;
  ASSERT_EQ(ParseColorSpec(c.text, color), 1);
  ExpectColor(color, c.red, c.green, c.blue);
  // ParseHexColor is run on the same text, so the two entry points can't drift apart on these
  // forms.
  Channels channels;
  ASSERT_EQ(Hex(c.text, channels), 1);
  EXPECT_EQ(channels, (Channels{c.red, c.green, c.blue}));
}

// In the 13-character form each channel has four digits and the first two count: "#12345678ABCD"
// splits into 1234, 5678 and ABCD, giving 0x12, 0x56 and 0xAB. The literal holding the \xFF bytes
// is split in two because a hex escape takes in as many hex digits as follow, and the C's after it
// would become part of the escape.
const HexCase kHexCases[] = {
    {"#FF0000", 255, 0, 0},
    {"#ff0000", 255, 0, 0},
    {"#fF00Aa", 255, 0, 170},
    {"#32BFC1", 50, 191, 193},
    {"#000000", 0, 0, 0},
    {"#FFFFFF", 255, 255, 255},
    {"#F0A", 240, 0, 160},  // each digit is the high half of its channel
    {"#FFF", 240, 240, 240},
    {"#fff", 240, 240, 240},
    {"#000", 0, 0, 0},
    {"#FFFF00008000", 255, 0, 128},
    {"#12345678ABCD", 18, 86, 171},
    {"#AAzzBB\xFF\xFF"
     "CC..",
     170, 187, 204},       // only the first two digits of each four
    {"#GZ0000", 0, 0, 0},  // non-hex characters count as 0
    {"#zzzzzz", 0, 0, 0},
    {"#12345G", 0x12, 0x34, 0x50},
    {"#\xFF\x80\x01", 0, 0, 0},
    {"#1 2", 16, 0, 32},
    {"#  \t  \n", 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Forms, HexFormTest, testing::ValuesIn(kHexCases),
                         [](const testing::TestParamInfo<HexCase>& info) {
                           // The index keeps the names apart whatever CaseName makes of the texts.
                           return std::to_string(info.index) + "_" + CaseName(info.param.text);
                         });

TEST(HexFormTest, Aquamarine) {
  ColorValue color;
  ASSERT_EQ(ParseColorSpec("#32BFC1", color), 1);
  // The expected value is written out, not built with Packed, so a mistake in the byte order there
  // can't hide one in the parser.
  EXPECT_EQ(color.packed, 0xC1BF32u);
  ColorValue named;
  ASSERT_EQ(ParseColorSpec("Aquamarine", named), 1);
  EXPECT_EQ(named.packed, color.packed);
}

// Each channel at every value and in both letter cases, written by printf.
TEST(HexFormTest, EveryChannelValue) {
  for (int value = 0; value <= 255; ++value) {
    for (int channel = 0; channel < 3; ++channel) {
      // One channel takes the value under test while the other two keep fixed, different bytes, so
      // swapped channels show.
      const int rgb[3] = {channel == 0 ? value : 0x5A, channel == 1 ? value : 0xC3,
                          channel == 2 ? value : 0x0F};
      char six[8];
      char thirteen[16];
      std::snprintf(six, sizeof six, "#%02X%02x%02X", rgb[0], rgb[1], rgb[2]);
      // The last two digits of each group are filled with changing values that must be ignored.
      // With value 0x10 in the red channel the text is "#1023C3100FEF": the groups 1023, C310 and
      // 0FEF give 0x10, 0xC3 and 0x0F.
      std::snprintf(thirteen, sizeof thirteen, "#%02x%02X%02X%02x%02X%02X", rgb[0], value ^ 0x33,
                    rgb[1], value, rgb[2], 0xFF - value);
      for (const char* text : {static_cast<const char*>(six), static_cast<const char*>(thirteen)}) {
        SCOPED_TRACE(text);
        ColorValue color;
        ASSERT_EQ(ParseColorSpec(text, color), 1);
        ExpectColor(color, rgb[0], rgb[1], rgb[2]);
      }
    }
  }
  for (int digit = 0; digit < 16; ++digit) {
    char three[8];
    // The middle digit runs against the outer two: digit 3 gives "#3c3", expected as 48, 192, 48.
    std::snprintf(three, sizeof three, "#%X%x%X", digit, 15 - digit, digit);
    SCOPED_TRACE(three);
    ColorValue color;
    ASSERT_EQ(ParseColorSpec(three, color), 1);
    ExpectColor(color, 16 * digit, 16 * (15 - digit), 16 * digit);
  }
}

// Only 4, 7 and 13 characters, '#' included, are forms; any other length
// fails whatever the characters, and nothing is written.
TEST(HexFormTest, OnlyThreeLengthsAreAccepted) {
  for (std::size_t length = 1; length <= 40; ++length) {
    // 'z' is no hex digit, yet "#zzz" is accepted as black while "#AAAA" is refused: the length
    // decides, not the characters.
    for (const char filler : {'A', '7', 'z'}) {
      // The length counts the '#', so one filler character fewer is added.
      const std::string text = "#" + std::string(length - 1, filler);
      SCOPED_TRACE(text);
      const bool accepted = length == 4 || length == 7 || length == 13;
      ColorValue color = kSentinel;
      Channels channels;
      EXPECT_EQ(ParseColorSpec(text.c_str(), color), accepted ? 1 : 0);
      EXPECT_EQ(Hex(text.c_str(), channels), accepted ? 1 : 0);
      if (!accepted) {
        ExpectUntouched(color);
        EXPECT_EQ(channels, Channels{});
      }
    }
  }
}

class FailureTest : public testing::TestWithParam<const char*> {};

// The parameter may be null, which ParseColorSpec refuses with 0 like a malformed '#' string. An
// unknown name is different: it succeeds and gives red.
TEST_P(FailureTest, LeavesColorUntouched) {
  ColorValue color = kSentinel;
  EXPECT_EQ(ParseColorSpec(GetParam(), color), 0);
  ExpectUntouched(color);
}

// Spaces count towards the length and are not dropped as they are in names: "#FFFFFF " has eight
// characters and is refused. Three digits per channel, as in "#RRRGGGBBB", is not a form either.
const char* const kFailures[] = {
    nullptr,          "#",          "#1",         "#12",
    "#12345",         "#1234567",   "#123456789", "#RRRGGGBBB",
    "#12345678ABCDE", "# FF FF FF", "#FFFFFF ",   "#FF FF",
};

INSTANTIATE_TEST_SUITE_P(Strings, FailureTest, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // The null case needs its own name, because a string_view can't be
                           // built from a null pointer.
                           return std::to_string(info.index) + "_" +
                                  (info.param == nullptr ? "Null" : CaseName(info.param));
                         });

TEST(ParseHexColorTest, RefusesWhatDoesNotStartWithHash) {
  // The '#' must be the very first character, so a leading space is enough for a refusal. "Red" is
  // refused here although ParseColorSpec resolves it through the names.
  for (const char* text : {static_cast<const char*>(nullptr), "", "FF0000", " #FF0000", "Red"}) {
    SCOPED_TRACE(text == nullptr ? "null" : text);
    Channels channels;
    EXPECT_EQ(Hex(text, channels), 0);
    EXPECT_EQ(channels, Channels{});
  }
}

struct NameCase {
  const char* text;
  // The row is checked apart from the color because red is also the fallback: "Red", "Red1" and
  // "Greyish" all expect 255, 0, 0, and just the row tells a match from a miss.
  const char* row;  // the row it names, or null for none
  int red;
  int green;
  int blue;
};

class NamedColorTest : public testing::TestWithParam<NameCase> {};

TEST_P(NamedColorTest, ResolvesAndLeavesTheStringAlone) {
  const NameCase& c = GetParam();
  const std::string before = c.text;
  // The text goes into a writable buffer and is compared with the original at the end, so folding
  // the case, the spaces or "grey" in place would be noticed.
  std::vector<char> text(before.begin(), before.end());
  text.push_back('\0');

  const NamedColorEntry* row = FindNamedColor(text.data());
  if (c.row == nullptr) {
    EXPECT_EQ(row, nullptr) << (row != nullptr ? row->name : "");
  } else {
    ASSERT_NE(row, nullptr);
    // The row carries the table's own spelling, not the caller's: "rEd" has to give "Red".
    EXPECT_EQ(row->name, c.row);
  }
  ColorValue color = kSentinel;
  // Success is expected even without a matching row; the color is then red.
  ASSERT_EQ(ParseColorSpec(text.data(), color), 1);
  ExpectColor(color, c.red, c.green, c.blue);
  Channels channels;
  EXPECT_EQ(Named(text.data(), channels), 1);
  EXPECT_EQ(channels, (Channels{c.red, c.green, c.blue}));
  EXPECT_EQ(std::string(text.data()), before);
}

// Spaces go first, then the first "grey" becomes "gray": "G r e y 7" turns into "Gray7", which has
// a row, while "GreyGrey" turns into "GrayGrey", which has none. Tabs, line ends, underscores and
// the byte 0xA0 are kept, so they make a name unknown. Where both tables hold a name, as with
// "Tan", the values here are those of the named-color table.
const NameCase kNameCases[] = {
    // Letter case.
    {"Red", "Red", 255, 0, 0},
    {"RED", "Red", 255, 0, 0},
    {"red", "Red", 255, 0, 0},
    {"rEd", "Red", 255, 0, 0},
    {"Blue", "Blue", 0, 0, 255},
    {"BURLYWOOD", "burlywood", 222, 184, 135},
    {"Transparent", "Transparent", 0, 0, 1},
    // Spaces anywhere, and only spaces.
    {"light gray", "LightGray", 168, 168, 168},
    {"  LightGray  ", "LightGray", 168, 168, 168},
    {"L i g h t G r a y", "LightGray", 168, 168, 168},
    {"alice blue", "AliceBlue", 240, 248, 255},
    {"\tRed", nullptr, 255, 0, 0},
    {"Red\n", nullptr, 255, 0, 0},
    {"Red\xA0", nullptr, 255, 0, 0},
    {"Light_Gray", nullptr, 255, 0, 0},
    // The first "grey", found after the spaces are gone and in any case.
    {"LightGrey", "LightGray", 168, 168, 168},
    {"light grey", "LightGray", 168, 168, 168},
    {"LIGHTGREY", "LightGray", 168, 168, 168},
    {"LIGHTGRAY", "LightGray", 168, 168, 168},
    {"Grey", "Gray", 126, 126, 126},
    {"grey50", "Gray50", 127, 127, 127},
    {"Grey100", "Gray100", 255, 255, 255},
    {"DimGrey", "DimGray", 84, 84, 84},
    {"SlateGrey", "SlateGray", 112, 128, 144},
    {"dark slate grey", "DarkSlateGray", 47, 79, 79},
    {"Gr ey", "Gray", 126, 126, 126},
    {"G r e y 7", "Gray7", 18, 18, 18},
    {"Greyish", nullptr, 255, 0, 0},
    {"GreyGrey", nullptr, 255, 0, 0},
    {"Gry", nullptr, 255, 0, 0},
    // Neighbours of names: prefixes and extensions.
    {"Navy", "Navy", 35, 35, 117},
    {"NavyBlue", "NavyBlue", 35, 35, 117},
    {"NavyB", nullptr, 255, 0, 0},
    {"Nav", nullptr, 255, 0, 0},
    {"LightGoldenrod", "LightGoldenrod", 238, 221, 130},
    {"LightGoldenrodYellow", "LightGoldenrodYellow", 250, 250, 210},
    {"LightGoldenro", nullptr, 255, 0, 0},
    {"LightGoldenrodYellowish", nullptr, 255, 0, 0},
    {"Gray1", "Gray1", 3, 3, 3},
    {"Gray01", nullptr, 255, 0, 0},
    {"Gray101", nullptr, 255, 0, 0},
    {"AliceBlue", "AliceBlue", 240, 248, 255},    // first row
    {"YellowGreen", "YellowGreen", 50, 216, 56},  // last row
    {"AAA", nullptr, 255, 0, 0},                  // before the first
    {"zzz", nullptr, 255, 0, 0},                  // after the last
    // X11's names the table lacks, under the same folding, at X11's values.
    {"Red1", "red1", 255, 0, 0},
    {"red4", "red4", 139, 0, 0},
    {"SteelBlue4", "SteelBlue4", 54, 100, 139},
    {"STEELBLUE1", "SteelBlue1", 99, 184, 255},
    {"peach puff 4", "PeachPuff4", 139, 119, 101},
    {"VioletRed1", "VioletRed1", 255, 62, 150},
    {"dark red", "DarkRed", 139, 0, 0},
    {"DarkGrey", "DarkGray", 169, 169, 169},
    {"dark grey", "DarkGray", 169, 169, 169},
    {"SlateGrey3", "SlateGray3", 159, 182, 205},
    {"AntiqueWhite1", "AntiqueWhite1", 255, 239, 219},  // the X11 table's first row
    {"yellow4", "yellow4", 139, 139, 0},                // and its last
    {"SteelBlue5", nullptr, 255, 0, 0},
    {"SteelBlue0", nullptr, 255, 0, 0},
    {"DarkRedd", nullptr, 255, 0, 0},
    {"yellow5", nullptr, 255, 0, 0},
    // The table's own names keep their values where X11's differ.
    {"Tan", "Tan", 222, 184, 135},
    {"VioletRed", "VioletRed", 243, 62, 150},
    {"Aquamarine", "Aquamarine", 50, 191, 193},
    {"gray", "Gray", 126, 126, 126},
    {"navy blue", "NavyBlue", 35, 35, 117},
    // Names of neither table.
    {"None", nullptr, 255, 0, 0},
    {"", nullptr, 255, 0, 0},
    {"   ", nullptr, 255, 0, 0},
    {"crimson", nullptr, 255, 0, 0},
    {"aqua", nullptr, 255, 0, 0},
    {"\xFF\xFE", nullptr, 255, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Names, NamedColorTest, testing::ValuesIn(kNameCases),
                         [](const testing::TestParamInfo<NameCase>& info) {
                           return std::to_string(info.index) + "_" + CaseName(info.param.text);
                         });

TEST(NamedColorTest, NullIsNoName) {
  EXPECT_EQ(FindNamedColor(nullptr), nullptr);
  Channels channels;
  // A null name is treated like an unknown one: status 1 and red. ParseHexColor and ParseColorSpec
  // answer null with 0 instead.
  EXPECT_EQ(Named(nullptr, channels), 1);
  EXPECT_EQ(channels, (Channels{255, 0, 0}));
}

// The ways one name may be written: as listed, upper, lower and mixed case,
// with spaces between the letters, and with "grey" for its "gray".
std::vector<std::string> Spellings(std::string_view name) {
  std::string upper(name);
  std::string lower(name);
  std::string mixed(name);
  std::string spaced;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto ch = static_cast<unsigned char>(name[i]);
    upper[i] = static_cast<char>(std::toupper(ch));
    lower[i] = static_cast<char>(std::tolower(ch));
    // Even positions are lower case and odd ones upper case, so "Red" becomes "rEd".
    mixed[i] = static_cast<char>(i % 2 == 0 ? std::tolower(ch) : std::toupper(ch));
    spaced += ' ';
    spaced += name[i];
  }
  // The strings are copied into the vector here, so changing upper further down doesn't alter the
  // upper-case spelling already listed.
  std::vector<std::string> spellings = {std::string(name), upper, lower, mixed, spaced + "  "};
  // Searching the lower-case copy finds "gray" in any letter case, and the position holds for the
  // other copies because they have the same length. In "LightGray" it is 5, so the letter at 7
  // changes and gives "LightGrey".
  if (const std::size_t gray = lower.find("gray"); gray != std::string::npos) {
    std::string grey(name);
    grey[gray + 2] = 'e';
    spellings.push_back(grey);
    // Gives the upper-case form with "GREY", so the replacement is also tested together with case
    // folding.
    spellings.push_back(upper.replace(gray + 2, 1, "E"));
  }
  return spellings;
}

// Both tables, each in the order that puts it first: X11's names are found
// with the same folding.
TEST(NamedColorTest, EveryNameInEverySpelling) {
  std::vector<std::pair<const NamedColorEntry*, ColorNames>> rows;
  // The order belongs to the row: a name held by both tables, such as "Gray", is answered by the
  // table searched first, and looking it up in the other order would return the other table's row.
  for (const NamedColorEntry& row : NamedColorTable) rows.emplace_back(&row, ColorNames::OwnFirst);
  for (const NamedColorEntry& row : X11ColorTable) rows.emplace_back(&row, ColorNames::X11First);
  for (const auto& [row_at, names] : rows) {
    const NamedColorEntry& row = *row_at;
    // Takes packed apart again, red from the low byte: 0xC1BF32 gives 50, 191 and 193.
    const int red = static_cast<int>(row.packed & 0xFF);
    const int green = static_cast<int>((row.packed >> 8) & 0xFF);
    const int blue = static_cast<int>((row.packed >> 16) & 0xFF);
    for (const std::string& spelling : Spellings(row.name)) {
      SCOPED_TRACE(spelling);
      // Compares addresses, so the lookup must return the table's own row and not a copy. Two rows
      // of one table whose names fold to the same letters would fail here too, since one lookup
      // can't return both.
      EXPECT_EQ(FindNamedColor(spelling.c_str(), names), &row);
      ColorValue color = kSentinel;
      ASSERT_EQ(ParseColorSpec(spelling.c_str(), color, names), 1);
      ExpectColor(color, red, green, blue);
    }
  }
}

// Which table answers a name in each order: the first that holds it.
struct OrderCase {
  // The colors are listed as red, green, blue. Where the two arrays are equal, the order of the
  // tables must make no difference.
  const char* text;
  std::array<int, 3> own_first;
  std::array<int, 3> x11_first;
};

const OrderCase kOrderCases[] = {
    {"gray", {126, 126, 126}, {190, 190, 190}},
    {"Light Grey", {168, 168, 168}, {211, 211, 211}},
    {"tan", {222, 184, 135}, {210, 180, 140}},
    {"NAVY", {35, 35, 117}, {0, 0, 128}},
    {"dark olive green", {85, 86, 47}, {85, 107, 47}},
    {"ForestGreen", {80, 159, 105}, {34, 139, 34}},
    {"red", {255, 0, 0}, {255, 0, 0}},                       // the same in both
    {"SteelBlue1", {99, 184, 255}, {99, 184, 255}},          // X11's only
    {"Transparent", {0, 0, 1}, {0, 0, 1}},                   // the named-color table's only
    {"MediumForestGreen", {50, 129, 75}, {50, 129, 75}},     // the named-color table's only
    {"SteelBlue5", {255, 0, 0}, {255, 0, 0}},                // neither: red
    {"#123456", {0x12, 0x34, 0x56}, {0x12, 0x34, 0x56}},    // no name
};

TEST(NamedColorTest, OrderOfTheTables) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(c.text);
    ColorValue color = kSentinel;
    // No order is passed, so this also fixes the default: the named-color table is asked before
    // X11's.
    ASSERT_EQ(ParseColorSpec(c.text, color), 1);
    ExpectColor(color, c.own_first[0], c.own_first[1], c.own_first[2]);
    ASSERT_EQ(ParseColorSpec(c.text, color, ColorNames::X11First), 1);
    ExpectColor(color, c.x11_first[0], c.x11_first[1], c.x11_first[2]);
  }
}

// Strings longer than the loader's 39 characters are compared in full: what
// lies past any cut-off point still decides.
TEST(NamedColorTest, LongStringsAreComparedInFull) {
  struct Case {
    std::string text;
    const char* row;
  };
  // Thirty-six spaces and "Red" make exactly 39 characters, so a copy cut at 39 would take
  // "Reddish" for "Red". In the next case the deciding "x" comes after 43 characters. The spaces
  // inside "LightGoldenrod" and "Yellow" push the second word past that point, and it must still
  // count. The runs of 100000 spaces show that the length of the string has no bearing on the
  // match.
  const Case kCases[] = {
      {std::string(36, ' ') + "Red", "Red"},
      {std::string(36, ' ') + "Reddish", nullptr},
      {"Red" + std::string(40, ' ') + "x", nullptr},
      {"Red" + std::string(100000, ' '), "Red"},
      {"R" + std::string(100000, ' ') + "ed", "Red"},
      {std::string(30, ' ') + "LightGoldenrodYellow", "LightGoldenrodYellow"},
      {std::string(30, ' ') + "LightGoldenrod" + std::string(30, ' ') + "Yellow",
       "LightGoldenrodYellow"},
      {std::string(60, ' ') + "Grey", "Gray"},
      {"S" + std::string(100000, ' ') + "teel Blue 1", "SteelBlue1"},  // X11's table
      {"SteelBlue1" + std::string(100, '1'), nullptr},
      {"LightGoldenrodYellow" + std::string(100, 'a'), nullptr},
      {std::string(5000, 'z'), nullptr},
      {std::string(5000, 'g') + "rey", nullptr},
  };
  for (const Case& c : kCases) {
    // The trace shows at most 80 characters and the full size, as some texts run to 100000
    // characters.
    SCOPED_TRACE(Printable(c.text.substr(0, 80)) + " (" + std::to_string(c.text.size()) + ")");
    const NamedColorEntry* row = FindNamedColor(c.text.c_str());
    if (c.row == nullptr) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->name, c.row);
    }
  }
}

// The lookup takes no heap memory for any string, so a failing allocator does
// not change its answer.
TEST(NamedColorTest, TakesNoHeapMemory) {
  std::vector<std::string> texts;
  for (const NamedColorEntry& row : NamedColorTable) {
    // Spellings returns a fresh vector, so its strings can be moved out instead of copied.
    for (std::string& spelling : Spellings(row.name)) texts.push_back(std::move(spelling));
  }
  texts.push_back(std::string(39, 'x'));
  texts.push_back("R" + std::string(100000, ' ') + "ed");
  texts.push_back(std::string(100000, 'G') + "rey");
  std::vector<const NamedColorEntry*> expected;
  // The reference answers are taken while allocation still works; the same lookups are repeated
  // under the scope and compared with these.
  for (const std::string& text : texts) expected.push_back(FindNamedColor(text.c_str()));

  // Both result vectors get their full size before the scope opens, so storing into them in the
  // loop needs no heap memory. The presets, -1 and null, show a slot that was not written.
  std::vector<std::int32_t> results(texts.size() * 2, -1);
  std::vector<const NamedColorEntry*> found(texts.size(), nullptr);
  AllocationScope scope(0);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ColorValue color;
    Channels channels;
    // Two statuses are kept per text: for text i, slot 2 * i holds ParseColorSpec's and the slot
    // after it ParseNamedColor's. They are stored rather than checked here, since a failing check
    // would build its message on the heap.
    results[2 * i] = ParseColorSpec(texts[i].c_str(), color);
    results[2 * i + 1] = Named(texts[i].c_str(), channels);
    found[i] = FindNamedColor(texts[i].c_str());
  }
  // The figures are copied before the checks, because the vector built for the comparison below
  // takes heap memory itself.
  const Quillon::Testing::AllocationStats stats = scope.Stats();
  EXPECT_FALSE(scope.Failed());
  EXPECT_EQ(stats.nothrow_calls, 0u);
  EXPECT_EQ(stats.peak_bytes, 0u);
  // Every status must be 1, also for the texts that match no row, because those resolve to red.
  EXPECT_EQ(results, std::vector<std::int32_t>(results.size(), 1));
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace Quillon::Xpm
