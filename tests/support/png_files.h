// SPDX-License-Identifier: MIT
// PNG files of any color type, bit depth and interlacing, drawn by the tests
// with libpng's full API: the pixels are given as the file stores them.
#pragma once

#include <png.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Quillon::Testing {

struct PngFile {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 8;
  int color_type = PNG_COLOR_TYPE_RGB;
  bool interlaced = false;
  // Rows from the top, each packed as the file stores it (samples of 1, 2 or
  // 4 bits from the high bits of a byte; 16-bit samples big-endian).
  std::vector<std::uint8_t> rows;
  std::vector<png_color> palette;     // PNG_COLOR_TYPE_PALETTE
  std::vector<png_byte> alpha;        // tRNS of a palette file, when not empty
  std::optional<png_color_16> key;    // tRNS of a gray or RGB file: the transparent color
  // Instead of `rows`: fills packed row `y` (for an interlaced file, once a
  // pass), so that a large image is never held.
  std::function<void(std::uint32_t y, std::uint8_t* row)> draw;
};

// Bytes of one packed row of `png`.
[[nodiscard]] std::size_t PackedRowBytes(const PngFile& png);

// Writes `png` to `path`; false when libpng refuses it.
[[nodiscard]] bool WritePngFile(const std::string& path, const PngFile& png);

}  // namespace Quillon::Testing
