// SPDX-License-Identifier: MIT
// The pixels the benchmark programs work on, as pure functions of the
// position, so that the codec's programs, the libXpm programs and the input
// generator all see the same images without sharing a file. The content has
// structure, as drawings and photographs do: a diagonal gradient over a
// checkerboard of 64-pixel blocks, with a sprinkle of noise that breaks up
// the runs. The generated load inputs are spelled here too, so that the
// comparison's files and the load benchmark's inputs are the same text.
// Nothing here uses a host or codec header, so the libXpm programs can
// include it beside the X11 headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace Quillon::Bench {

// Two sizes cover the saves and the large loads; the icon is the small load.
inline constexpr std::int32_t kLargeSide = 2048;
inline constexpr std::int32_t kNamedSide = 1024;
inline constexpr std::int32_t kIconSide = 48;

// 64 characters that need no escaping inside a C string: base-64 digits of
// the pixel codes the generator and the libXpm saves write.
inline constexpr std::string_view kCodeDigits =
    ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
static_assert(kCodeDigits.size() == 64);

// A well-mixed 32-bit value of the position: the noise source.
[[nodiscard]] constexpr std::uint32_t Noise(std::int32_t x, std::int32_t y) noexcept {
  std::uint32_t h =
      static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// The color ordinal 0..colors-1 of a palette image at (x, y): the gradient
// runs once across the colors from the top left to the bottom right corner,
// alternate blocks are shifted by half the colors, and one pixel in eight
// moves up to three ordinals away.
[[nodiscard]] constexpr std::uint32_t PaletteIndex(std::int32_t x, std::int32_t y,
                                                   std::int32_t width, std::int32_t height,
                                                   std::uint32_t colors) noexcept {
  const auto ux = static_cast<std::uint64_t>(x);
  const auto uy = static_cast<std::uint64_t>(y);
  const std::uint64_t gradient = (ux * colors / static_cast<std::uint64_t>(width) +
                                  uy * colors / static_cast<std::uint64_t>(height)) /
                                 2;
  const std::uint64_t block = ((x / 64 + y / 64) & 1) != 0 ? colors / 2 : 0;
  const std::uint32_t noise = Noise(x, y);
  const std::uint64_t jitter = (noise & 7u) == 0 ? 1 + (noise >> 3) % 3 : 0;
  return static_cast<std::uint32_t>((gradient + block + jitter) % colors);
}

// Palette entry k of the palette images: a ramp through the color cube.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

[[nodiscard]] constexpr Rgb PaletteColor(std::uint32_t k) noexcept {
  return {static_cast<std::uint8_t>(k * 5u), static_cast<std::uint8_t>(255u - k),
          static_cast<std::uint8_t>(k * 37u)};
}

// The true-color image at (x, y): red follows x, green follows y, blue is a
// level per 64-pixel block whose lowest bit the noise flips. Of a 2048 by
// 2048 image that makes at most 131072 distinct colors.
[[nodiscard]] constexpr Rgb TrueColorAt(std::int32_t x, std::int32_t y, std::int32_t width,
                                        std::int32_t height) noexcept {
  const auto red = static_cast<std::uint8_t>(static_cast<std::int64_t>(x) * 256 / width);
  const auto green = static_cast<std::uint8_t>(static_cast<std::int64_t>(y) * 256 / height);
  const auto level = static_cast<std::uint32_t>(((x / 64) ^ (y / 64)) * 37);
  const auto blue = static_cast<std::uint8_t>((level & 0xFEu) | (Noise(x, y) & 1u));
  return {red, green, blue};
}

// The code of ordinal k in `chars` base-64 digits, most significant first.
[[nodiscard]] inline std::string CodeOf(std::uint32_t k, std::size_t chars) {
  std::string code(chars, kCodeDigits[0]);
  for (std::size_t i = chars; i-- > 0; k /= 64) code[i] = kCodeDigits[k % 64];
  return code;
}

// The fewest base-64 digits that give `count` distinct codes.
[[nodiscard]] constexpr std::size_t CodeCharsFor(std::uint64_t count) noexcept {
  std::size_t chars = 1;
  for (std::uint64_t reach = 64; reach < count; reach *= 64) ++chars;
  return chars;
}

// "#" and then each channel as two of the hexadecimal `digits`, high first,
// followed by `pad`.
[[nodiscard]] inline std::string HexSpelling(Rgb color, std::string_view digits,
                                             std::string_view pad) {
  std::string text = "#";
  for (const std::uint8_t channel : {color.red, color.green, color.blue}) {
    text += digits[channel >> 4];
    text += digits[channel & 0xF];
    text += pad;
  }
  return text;
}

// "#rr00gg00bb00": the 12-digit form the codec's writer gives every color,
// which the libXpm saves write too so that the color lines match.
[[nodiscard]] inline std::string WideHex(Rgb color) {
  return HexSpelling(color, "0123456789abcdef", "00");
}

// "#RRGGBB": the 6-digit form the generated load inputs give their colors.
[[nodiscard]] inline std::string Hex6(Rgb color) {
  return HexSpelling(color, "0123456789ABCDEF", "");
}

// One color line of a generated file: its code and what follows its "c ".
struct ColorLine {
  std::string code;
  std::string value;
};

// Color lines for the ordinals 0..count-1: CodeOf(k, chars), PaletteColor(k).
[[nodiscard]] inline std::vector<ColorLine> HexColors(std::uint32_t count, std::size_t chars) {
  std::vector<ColorLine> colors;
  for (std::uint32_t k = 0; k < count; ++k) {
    colors.push_back({CodeOf(k, chars), Hex6(PaletteColor(k))});
  }
  return colors;
}

// The text of an XPM file whose array is named "image_<stem>": the values
// line with `color_field` colors and `chars` characters a pixel, the color
// lines, and `height` rows of `width` pixels, each `pixel_chars` characters
// that `spell(x, y, text)` appends to the text.
template <typename Spell>
[[nodiscard]] std::string XpmText(std::string_view stem, std::int32_t width, std::int32_t height,
                                  std::uint64_t color_field, std::size_t chars,
                                  const std::vector<ColorLine>& colors, std::size_t pixel_chars,
                                  Spell spell) {
  std::string text = "/* XPM */\nstatic char *";
  text.append("image_").append(stem).append("[] = {\n");
  text.append("/* columns rows colors chars-per-pixel */\n\"");
  for (const std::uint64_t value :
       {static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), color_field,
        static_cast<std::uint64_t>(chars)}) {
    text.append(std::to_string(value)).append(" ");
  }
  text.append("\",\n");
  for (const ColorLine& line : colors) {
    text.append("\"").append(line.code).append(" c ").append(line.value).append("\",\n");
  }
  text += "/* pixels */\n";
  text.reserve(text.size() + static_cast<std::size_t>(height) *
                                 (static_cast<std::size_t>(width) * pixel_chars + 4));
  for (std::int32_t y = 0; y < height; ++y) {
    text += '"';
    for (std::int32_t x = 0; x < width; ++x) spell(x, y, text);
    text += y + 1 < height ? "\",\n" : "\"\n};\n";
  }
  return text;
}

// A palette image's text, `chars` characters a pixel: `pixel(x, y)` is the
// ordinal of the pixel's color line.
template <typename Pixel>
[[nodiscard]] std::string PaletteXpmText(std::string_view stem, std::int32_t width,
                                         std::int32_t height, std::size_t chars,
                                         const std::vector<ColorLine>& colors, Pixel pixel) {
  return XpmText(
      stem, width, height, colors.size(), chars, colors, chars,
      [&](std::int32_t x, std::int32_t y, std::string& text) { text += colors[pixel(x, y)].code; });
}

// The large palette load inputs: `side` by `side` (2048 unless the to-png
// benchmark's larger ones) with `colors` hexadecimal colors and `chars`
// characters a pixel (by default the fewest that many need), under the name
// "2048x2048_<colors>colors_<chars>cpp".
[[nodiscard]] inline std::string LargePaletteName(std::uint32_t colors, std::size_t chars = 0,
                                                  std::int32_t side = kLargeSide) {
  if (chars == 0) chars = CodeCharsFor(colors);
  return std::to_string(side) + "x" + std::to_string(side) + "_" + std::to_string(colors) +
         "colors_" + std::to_string(chars) + "cpp";
}

[[nodiscard]] inline std::string LargePaletteText(std::uint32_t colors, std::size_t chars = 0,
                                                  std::int32_t side = kLargeSide) {
  if (chars == 0) chars = CodeCharsFor(colors);
  return PaletteXpmText(LargePaletteName(colors, chars, side), side, side, chars,
                        HexColors(colors, chars), [colors, side](std::int32_t x, std::int32_t y) {
                          return PaletteIndex(x, y, side, side, colors);
                        });
}

// The small load input: a 48 by 48 disc of 15 colors on a "None" background
// coded ' ', one character a pixel.
inline constexpr std::string_view kIconName = "48x48_icon_None";

[[nodiscard]] inline std::string IconText() {
  std::vector<ColorLine> colors = HexColors(16, 1);
  colors[0] = {" ", "None"};
  return PaletteXpmText(kIconName, kIconSide, kIconSide, 1, colors,
                        [](std::int32_t x, std::int32_t y) -> std::uint32_t {
                          const std::int32_t dx = 2 * x + 1 - kIconSide;
                          const std::int32_t dy = 2 * y + 1 - kIconSide;
                          if (dx * dx + dy * dy > 42 * 42) return 0;
                          return 1 + PaletteIndex(x, y, kIconSide, kIconSide, 15);
                        });
}

// The byte-coded form of the true-color image at 24 bits, as the codec's
// writer lays it out: the color field 16777215, 256 color lines with
// two-character codes for the byte values, then each pixel as the codes of
// its blue, green and red bytes, the order of the reference host's rows.
// 1024 by 1024, and 2048 by 2048 for the to-png benchmark's true color.
inline constexpr std::int32_t kByteCodedSide = 1024;
inline constexpr std::string_view kByteCodedName = "1024x1024_bytecoded_24bit";
inline constexpr std::string_view kLargeByteCodedName = "2048x2048_bytecoded_24bit";

[[nodiscard]] inline std::string ByteCodedText(std::int32_t side = kByteCodedSide) {
  const std::string_view name = side == kByteCodedSide ? kByteCodedName : kLargeByteCodedName;
  return XpmText(name, side, side, 16777215u, 2, HexColors(256, 2), 6,
                 [side](std::int32_t x, std::int32_t y, std::string& text) {
                   const Rgb color = TrueColorAt(x, y, side, side);
                   for (const std::uint8_t byte : {color.blue, color.green, color.red}) {
                     text += CodeOf(byte, 2);
                   }
                 });
}

// The two saved images: 2048 by 2048 at 8 bits with 256 colors, and at 24 bits.
enum class SaveKind { kPalette256, kTrueColor24 };

[[nodiscard]] constexpr const char* SaveName(SaveKind kind) noexcept {
  return kind == SaveKind::kPalette256 ? "2048x2048_8bit_256colors" : "2048x2048_24bit";
}

// The whole file; empty when it cannot be read.
[[nodiscard]] inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace Quillon::Bench
