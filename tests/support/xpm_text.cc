// SPDX-License-Identifier: MIT
#include "tests/support/xpm_text.h"

#include <cstdio>
#include <span>

namespace Quillon::Testing {

// Builds XPM source texts in memory for tests to load. The strings given are put between quotes
// unescaped and unchecked, so a caller can also write a text whose values string and lines
// disagree. Bytes spelled in two-character codes can serve as the rows of a text that lists all
// 256 such codes as colors. The larger true-color text is generated together with its expected
// pixels from one table of color lines, so the two agree by construction. Nothing is random or
// kept between calls: equal arguments give equal texts.
std::string Xpm(std::string_view values, std::initializer_list<std::string_view> strings) {
  std::string text = "/* XPM */\nstatic char *test[] = {\n\"" + std::string(values) + "\"";
  for (std::string_view s : strings) text += ",\n\"" + std::string(s) + "\"";
  return text + "\n};\n";
}

std::string ByteCode(int k) {
  // `k` must lie in 0 to 4095, as the alphabet has 64 characters. Byte 200 is 3 * 64 + 8, which
  // spells "bg".
  return {kByteCodeAlphabet[static_cast<std::size_t>(k / 64)],
          kByteCodeAlphabet[static_cast<std::size_t>(k % 64)]};
}

std::string Spell(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t b : bytes) text += ByteCode(b);
  return text;
}

std::string TwoCharXpm(std::string_view values, const std::vector<std::string>& rows) {
  // The values string has to announce 256 colors and two characters per pixel itself; nothing here
  // checks it.
  std::string text = "/* XPM */\nstatic char *test[] = {\n\"" + std::string(values) + "\",\n";
  char color[16];
  for (int k = 0; k < 256; ++k) {
    std::snprintf(color, sizeof color, "#%02X0000", k);
    text += "\"" + ByteCode(k) + " c " + color + "\",\n";
  }
  // The last row keeps its comma too, which a C initializer allows.
  for (const std::string& row : rows) text += "\"" + row + "\",\n";
  return text + "};\n";
}

namespace {

// A quote or backslash would need escaping inside a C string, and without a slash no code can
// spell the start or end of a comment.
constexpr std::string_view kCodeCharacters =
    "#$%&'()*+,-.0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}~!";

struct NamedX11Color {
  const char* name;
  std::array<std::uint8_t, 3> rgb;  // X11's rgb.txt
};

// Names of the same value in X11's rgb.txt and the codec's own table, or only
// in X11's, in the spellings files use.
constexpr NamedX11Color kAgreedNames[] = {
    {"red", {255, 0, 0}},
    {"SteelBlue1", {99, 184, 255}},
    {"light sea green", {32, 178, 170}},
    {"grey50", {127, 127, 127}},
    {"dark red", {139, 0, 0}},
};
// Names whose X11 values differ from the codec's own table's.
constexpr NamedX11Color kX11Names[] = {
    {"gray", {190, 190, 190}}, {"dark olive green", {85, 107, 47}},
    {"navy", {0, 0, 128}},     {"LightGrey", {211, 211, 211}},
    {"Tan", {210, 180, 140}},  {"SteelBlue1", {99, 184, 255}},
};

}  // namespace

TrueColorFile TrueColorXpm(std::int32_t width, std::int32_t height, std::int32_t chars_per_pixel,
                           std::uint32_t colors, bool x11_names) {
  const auto cpp = static_cast<std::size_t>(chars_per_pixel);
  const std::size_t base = kCodeCharacters.size();
  std::size_t distinct = 1;
  // Counts the codes available, stopping once there are enough: 300 colors give 91 with one
  // character and 8281 with two or more. Below `colors`, the codes repeat from line `distinct` on.
  for (std::size_t k = 0; k < cpp && distinct < colors; ++k) distinct *= base;
  // The code and color of line k: lines that repeat a code repeat its color.
  auto code_of = [&](std::uint32_t k) {
    std::string code(cpp, ' ');
    std::size_t n = k % distinct;
    for (std::size_t c = 0; c < cpp; ++c, n /= base) code[c] = kCodeCharacters[n % base];
    return code;
  };
  TrueColorFile file;
  std::vector<std::array<std::uint8_t, 4>> line_pixels(colors);
  std::string text =
      "/* XPM */\nstatic char * true_color[] = {\n/* columns rows colors chars-per-pixel */\n\"" +
      std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(colors) + " " +
      std::to_string(chars_per_pixel) + "\",\n";
  char hex[16];
  for (std::uint32_t k = 0; k < colors; ++k) {
    const std::uint32_t n = static_cast<std::uint32_t>(k % distinct);
    std::string value;
    std::array<std::uint8_t, 4> pixel{};
    if (n == 3) {
      value = "None";
      // A transparent pixel is expected with exactly these color values, not just with alpha 0.
      pixel = {178, 192, 220, 0};
    } else if (n % 7 == 0) {
      const std::span<const NamedX11Color> names =
          x11_names ? std::span<const NamedX11Color>(kX11Names)
                    : std::span<const NamedX11Color>(kAgreedNames);
      // The names take turns: n = 35 is the sixth use, which wraps to "red" in the list of five
      // but reaches "SteelBlue1" in the list of six.
      const NamedX11Color& named = names[(n / 7) % names.size()];
      value = named.name;
      pixel = {named.rgb[0], named.rgb[1], named.rgb[2], 255};
    } else {
      // Spread over the cube, a different color for each n below 2^24.
      const std::uint32_t rgb = (n * 2654435761u) & 0xFFFFFFu;
      // The multiplier is odd, so no two products agree in their low 24 bits. For n = 1 this
      // writes "#3779B1", the pixel 55, 121, 177.
      std::snprintf(hex, sizeof hex, "#%06X", rgb);
      value = hex;
      pixel = {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
               static_cast<std::uint8_t>(rgb), 255};
    }
    line_pixels[k] = pixel;
    if (k % 1000 == 1) text += "/* colors */\n";
    text += "\"" + code_of(k) + " c " + value + "\",\n";
  }
  text += "/* pixels */\n";
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (std::size_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::uint32_t>(i % colors);
    if (i % static_cast<std::size_t>(width) == 0) text += "\"";
    text += code_of(k);
    file.pixels.push_back(line_pixels[k]);
    if ((i + 1) % static_cast<std::size_t>(width) == 0) {
      // Only the last row goes without a comma. A comment follows every 50th row, so it can also
      // stand just before the closing brace.
      text += i + 1 == count ? "\"\n" : "\",\n";
      if ((i + 1) / static_cast<std::size_t>(width) % 50 == 0) text += "/* row */\n";
    }
  }
  file.text = text + "};\n";
  return file;
}

}  // namespace Quillon::Testing
