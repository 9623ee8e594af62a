// SPDX-License-Identifier: MIT
// ParseColorSpec on arbitrary strings (the input up to its first NUL). The
// answer is checked against what the string must give: the hexadecimal forms
// by their length and digits, a '#' string of any other length a refusal that
// leaves the color alone, and anything else the table row that a plain scan
// of the whole table finds for its lookup form, or red. Letter case never
// matters, and the caller's string is not changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "color/named_colors.h"
#include "color/x11_colors.h"
#include "fuzz/fuzz_support.h"
#include "quillon-xpm/color/color_parser.h"

namespace Quillon::Fuzz {

// Deliberately inconsistent, so that a write to any one field shows.
inline constexpr Quillon::Xpm::ColorValue kUntouchedColor{0xA5A5A5A5u, 1, 2, 3};

[[nodiscard]] inline bool SameColor(const Quillon::Xpm::ColorValue& a,
                                    const Quillon::Xpm::ColorValue& b) noexcept {
  return a.packed == b.packed && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The byte of two hexadecimal digits at `at` and `at + 1`, or of one digit
// followed by a zero digit in the short form.
[[nodiscard]] inline std::uint32_t HexByte(const std::string& text, std::size_t at,
                                           bool short_form) {
  const auto high =
      static_cast<std::uint32_t>(Quillon::Xpm::HexDigitValue(static_cast<unsigned char>(text[at])));
  const auto low = short_form ? 0u
                              : static_cast<std::uint32_t>(Quillon::Xpm::HexDigitValue(
                                    static_cast<unsigned char>(text[at + 1])));
  return high << 4 | low;
}

// The color a name gives, found the slow way: the lookup form made whole
// (spaces dropped, letters folded, the first "grey" made "gray"), then every
// row of the named-color table, then of X11's (the other way round with
// `x11_first`), compared with it.
[[nodiscard]] inline std::uint32_t NamedColorByScan(const std::string& name, bool x11_first) {
  std::string form;
  for (const char c : name) {
    if (c != ' ')
      form += static_cast<char>(Quillon::Xpm::FoldColorNameByte(static_cast<unsigned char>(c)));
  }
  if (const std::size_t grey = form.find("grey"); grey != std::string::npos) form[grey + 2] = 'a';
  const std::span<const Quillon::Xpm::NamedColorEntry> own(Quillon::Xpm::NamedColorTable);
  const std::span<const Quillon::Xpm::NamedColorEntry> x11(Quillon::Xpm::X11ColorTable);
  for (const auto& table : {x11_first ? x11 : own, x11_first ? own : x11}) {
    for (const Quillon::Xpm::NamedColorEntry& row : table) {
      if (Quillon::Xpm::CompareColorNames(form, row.name) == 0) return row.packed;
    }
  }
  return 0x0000FFu;  // red
}

inline int ColorSpecTarget(const std::uint8_t* data, std::size_t size) {
  using Quillon::Xpm::ColorValue;
  const InputCopy input(data, size);
  const std::string text(reinterpret_cast<const char*>(input.span().data()), size);
  const std::string given = text;
  ColorValue color = kUntouchedColor;
  const std::int32_t result = Quillon::Xpm::ParseColorSpec(text.c_str(), color);
  XPM_FUZZ_CHECK(text == given);

  const std::string color_text = text.c_str();  // what the parser sees
  std::uint32_t expected = 0;
  if (!color_text.empty() && color_text[0] == '#') {
    const std::size_t length = color_text.size();
    if (length != 4 && length != 7 && length != 13) {
      XPM_FUZZ_CHECK(result == 0 && SameColor(color, kUntouchedColor));
      return 0;
    }
    const std::size_t step = length == 4 ? 1 : length == 7 ? 2 : 4;
    for (std::size_t channel = 0; channel < 3; ++channel) {
      expected |= HexByte(color_text, 1 + channel * step, length == 4) << (8 * channel);
    }
  } else {
    expected = NamedColorByScan(color_text, false);
  }
  XPM_FUZZ_CHECK(result == 1 && color.packed == expected);
  XPM_FUZZ_CHECK(color.red == (expected & 0xFF) && color.green == (expected >> 8 & 0xFF) &&
                 color.blue == (expected >> 16 & 0xFF));

  // X11's values first: the same for hexadecimal, a name by the scan that
  // looks at X11's table first.
  ColorValue x11 = kUntouchedColor;
  const std::uint32_t x11_expected =
      color_text.starts_with('#') ? expected : NamedColorByScan(color_text, true);
  XPM_FUZZ_CHECK(
      Quillon::Xpm::ParseColorSpec(text.c_str(), x11, Quillon::Xpm::ColorNames::X11First) == 1 &&
      x11.packed == x11_expected);

  // ASCII letter case changes nothing, in names and in hexadecimal digits.
  std::string lower = color_text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  ColorValue folded = kUntouchedColor;
  XPM_FUZZ_CHECK(Quillon::Xpm::ParseColorSpec(lower.c_str(), folded) == 1 &&
                 SameColor(folded, color));
  return 0;
}

}  // namespace Quillon::Fuzz
