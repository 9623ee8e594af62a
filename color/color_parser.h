// SPDX-License-Identifier: MIT
// XPM color strings: hexadecimal ("#RGB", "#RRGGBB", "#RRRRGGGGBBBB") or a
// color name, looked up in the named-color table (color/named_colors.h) and,
// when that lacks it, in X11's color database (color/x11_colors.h), or the
// other way round for a caller that wants X11's values (ColorNames::X11First).
// Bytes in, values out: this code knows nothing of streams or bitmaps.
#pragma once

#include <cstdint>

namespace Quillon::Xpm {

struct NamedColorEntry;  // a row of either color-name table (color/named_colors.h)

// Which table a name is looked up in first. 50 names stand in both with other
// values ("gray" is 126 in the named-color table, 190 in X11's).
enum class ColorNames : std::uint8_t {
  OwnFirst,  // the named-color table, then X11's for the names it lacks
  X11First,  // X11's, then the named-color table for the names X11 lacks
};

// One parsed color: packed as 0x00BBGGRR, and as its three channels.
struct ColorValue {
  std::uint32_t packed = 0;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// 1 and `color` filled on success; 0 and `color` untouched when `text` is null
// or starts with '#' and is not 4, 7 or 13 characters long. A name of neither
// table gives red (255, 0, 0) and success: use FindNamedColor to tell it from
// a real "red".
[[nodiscard]] std::int32_t ParseColorSpec(const char* text, ColorValue& color,
                                          ColorNames names = ColorNames::OwnFirst) noexcept;

// The three forms by length alone; non-hex characters count as 0.
[[nodiscard]] std::int32_t ParseHexColor(const char* text, std::int32_t& red, std::int32_t& green,
                                         std::int32_t& blue) noexcept;

// Always 1: the row's color, or red for a name of neither table. Letter case,
// spaces and the first "grey" (for "gray") do not matter.
[[nodiscard]] std::int32_t ParseNamedColor(const char* text, std::int32_t& red, std::int32_t& green,
                                           std::int32_t& blue,
                                           ColorNames names = ColorNames::OwnFirst) noexcept;

// Whether `text` is a color name, and which: the row whose name `text` gives
// under the rules of ParseNamedColor, from the table `names` puts first or
// else from the other (so the named-color table keeps its own values where
// X11's differ, as for "tan", "gray" and "navy", unless X11's come first), or
// null when neither table has it (or `text` is null). Both orders know the
// same names. Needs no memory, so it cannot fail, and compares `text` in full
// whatever its length.
[[nodiscard]] const NamedColorEntry* FindNamedColor(
    const char* text, ColorNames names = ColorNames::OwnFirst) noexcept;

// '0'-'9', 'a'-'f', 'A'-'F' give 0-15; every other byte gives 0.
[[nodiscard]] constexpr std::int32_t HexDigitValue(unsigned char ch) noexcept {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return 0;
}

}  // namespace Quillon::Xpm
