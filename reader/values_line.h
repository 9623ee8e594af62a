// SPDX-License-Identifier: MIT
// The values line: the first string literal of an XPM file, holding width,
// height, number of colors and characters per pixel (then, ignored here, an
// optional hotspot and extension marker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

inline constexpr std::size_t kValuesTextMax = 80;

// The text of the values string, without its quotes.
struct ValuesText {
  char text[kValuesTextMax + 1] = {};
  std::size_t length = 0;
  [[nodiscard]] std::string_view view() const noexcept { return {text, length}; }
};

// Reads through the character reader up to the first double quote, then the
// values text up to its closing quote. False when the data ends first or the
// text runs past kValuesTextMax characters. Built for both sources of
// byte_source.h.
template <typename Source>
[[nodiscard]] bool XpmReadValuesText(Source source, ValuesText& values);

struct ValuesLine {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t numColors = 0;
  std::int32_t charsPerPixel = 0;
};

// Scans the text as the formatted scan "%d%d%lu%d" does: each number after
// optional white space and sign; the scan stops at the first field it cannot
// read, which and the later ones stay 0. Out-of-range numbers have defined
// results: a signed field saturates at the 32-bit limits; the unsigned field
// takes its magnitude saturated at 4294967295 and, after a minus sign, that
// magnitude negated modulo 2^32 (so "-1" gives 4294967295, "-5" 4294967291).
[[nodiscard]] ValuesLine XpmScanValues(std::string_view text) noexcept;

// Bits per pixel a load delivers for a color count: 8 up to 256, 16 up to
// 65535, 24 below 2147483647, else 32.
[[nodiscard]] constexpr std::uint32_t XpmBitsPerPixel(std::uint32_t num_colors) noexcept {
  if (num_colors <= 256) return 8;
  if (num_colors <= 65535) return 16;
  if (num_colors < 2147483647u) return 24;
  return 32;
}

// The limits of a load: width and height, the characters per pixel of a
// palette image (more than 256 colors are read with two-character codes
// whatever the line says), and the bytes of all rows padded to four bytes
// each, which the host's signed 32-bit SizeMem must hold.
inline constexpr std::int32_t kDimensionMax = 32767;
inline constexpr std::int32_t kPaletteCharsPerPixelMax = 7;
inline constexpr std::uint64_t kSizeMemMax = 2147483647;

// The rows of a `width` x `height` image of `bits_per_pixel`, each padded to
// a multiple of four bytes. Exact for dimensions up to kDimensionMax.
[[nodiscard]] constexpr std::uint64_t XpmPaddedSize(std::uint32_t bits_per_pixel,
                                                    std::uint32_t width,
                                                    std::uint32_t height) noexcept {
  const std::uint64_t row = ((std::uint64_t{bits_per_pixel} * width + 31) >> 3) & ~std::uint64_t{3};
  return row * height;
}

// How a load reads a file, by its values line.
enum class XpmForm : std::uint8_t {
  Palette,    // at most 256 colors: a palette, one byte a pixel
  ByteCoded,  // more than 256 colors: 256 color lines stand for bytes
  TrueColor,  // more than 256 colors, not byte-coded, with XpmOptionTrueColorLoad
};

// The byte-coded form as this codec's writer writes it: 65535, 16777215 or
// 4294967295 colors (16, 24 and 32 bits) at 2 characters per pixel. No
// ordinary file can announce as much at 2 characters: two bytes give at most
// 254 x 254 codes that hold no zero and no quote.
[[nodiscard]] constexpr bool XpmIsWrittenByteCoded(const ValuesLine& line) noexcept {
  return line.charsPerPixel == 2 &&
         (line.numColors == 65535u || line.numColors == 16777215u || line.numColors == 4294967295u);
}

// Without XpmOptionTrueColorLoad every file of more than 256 colors is read
// in the byte-coded form; with it, only one that XpmIsWrittenByteCoded.
[[nodiscard]] constexpr XpmForm XpmFormOf(const ValuesLine& line, XpmOptions options) noexcept {
  if (line.numColors <= 256) return XpmForm::Palette;
  if ((options & XpmOptionTrueColorLoad) != 0 && !XpmIsWrittenByteCoded(line)) {
    return XpmForm::TrueColor;
  }
  return XpmForm::ByteCoded;
}

// Bits per pixel a load with `options` delivers: 32 for a true-color file.
[[nodiscard]] constexpr std::uint32_t XpmBitsPerPixel(const ValuesLine& line,
                                                      XpmOptions options) noexcept {
  return XpmFormOf(line, options) == XpmForm::TrueColor ? 32 : XpmBitsPerPixel(line.numColors);
}

// What a load delivers for a values line it accepts.
struct ValuesGeometry {
  XpmForm form = XpmForm::Palette;
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::uint32_t bitsPerPixel = 0;  // 8, 16, 24 or 32
  std::int32_t sizeMem = 0;        // XpmPaddedSize of the three
};

// False when a load with `options` refuses the values by their sizes: no
// colors, characters per pixel below 1 or, in a palette or true-color file,
// above 7, width or height outside 1..kDimensionMax, or a padded size above
// kSizeMemMax. The loader answers ErrorUnsupportedImage for these and the
// information request ErrorFileFormat, so a host is never told of an image
// that will not load. A true-color file delivers 32 bits a pixel.
[[nodiscard]] bool XpmCheckValues(const ValuesLine& line, ValuesGeometry& geometry,
                                  XpmOptions options = XpmOptionsNone) noexcept;

}  // namespace Quillon::Kernel::Codecs
