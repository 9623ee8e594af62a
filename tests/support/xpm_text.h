// SPDX-License-Identifier: MIT
// XPM texts for the loader's tests, built from their strings.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Quillon::Testing {

// An XPM file: the values string, then one string per color line and row,
// separated by commas as the usual writers do.
[[nodiscard]] std::string Xpm(std::string_view values,
                              std::initializer_list<std::string_view> strings);

// The two-character codes of the byte-coded form: byte k is spelled
// kByteCodeAlphabet[k / 64] kByteCodeAlphabet[k % 64].
inline constexpr std::string_view kByteCodeAlphabet =
    ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

[[nodiscard]] std::string ByteCode(int k);

// The bytes spelled with their codes, in order.
[[nodiscard]] std::string Spell(const std::vector<std::uint8_t>& bytes);

// 256 color lines with two-character codes, color k being red k; then the
// rows.
[[nodiscard]] std::string TwoCharXpm(std::string_view values, const std::vector<std::string>& rows);

// An ordinary XPM file of more than 256 colors, as other programs write them,
// and the pixels it holds.
struct TrueColorFile {
  std::string text;
  std::vector<std::array<std::uint8_t, 4>> pixels;  // red, green, blue, alpha from the top left
};

// `colors` color lines with codes of `chars_per_pixel` characters drawn from
// 91 printable characters (no space, quote, backslash or slash); color
// line k says "None" for k == 3, a name for every 7th line, else "#RRGGBB";
// a comment stands between some lines. The names, in the spellings files use
// ("dark olive green", "LightGrey"), give X11's values: with `x11_names` names
// whose values in the codec's own table differ, else names of one value in
// both. Pixel i uses color line i % colors, and every line is used once when
// width x height reaches the count. Codes repeat only where the characters do
// not give `colors` codes, and then with the same color.
[[nodiscard]] TrueColorFile TrueColorXpm(std::int32_t width, std::int32_t height,
                                         std::int32_t chars_per_pixel, std::uint32_t colors,
                                         bool x11_names = false);

}  // namespace Quillon::Testing
