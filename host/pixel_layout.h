// SPDX-License-Identifier: MIT
// Pixel layouts of the reference host's bitmaps. Every row holds Width pixels
// at the bitmap's depth, left to right, and is padded to a multiple of four
// bytes in storage (rows handed to and from a codec are not padded):
//
//   8 bits   one byte, an index into the palette.
//   16 bits  a little-endian 16-bit word in 5-6-5 packing: blue in bits 0-4,
//            green in bits 5-10, red in bits 11-15 (so byte 0 is GGGBBBBB
//            and byte 1 is RRRRRGGG).
//   24 bits  three bytes: blue, green, red.
//   32 bits  four bytes: blue, green, red, alpha (255 is opaque).
//
// Row 0 is the top row when ViewPerspective is 1, the bottom row otherwise.
#pragma once

#include <cstdint>

namespace Quillon::Host {

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

[[nodiscard]] constexpr std::uint16_t Pack565(Rgba c) noexcept {
  return static_cast<std::uint16_t>(((c.red >> 3) << 11) | ((c.green >> 2) << 5) | (c.blue >> 3));
}

// Expands each field to 8 bits by repeating its high bits, so 0 and full
// intensity map to 0 and 255.
[[nodiscard]] constexpr Rgba Unpack565(std::uint16_t word) noexcept {
  const auto r5 = static_cast<std::uint8_t>((word >> 11) & 0x1F);
  const auto g6 = static_cast<std::uint8_t>((word >> 5) & 0x3F);
  const auto b5 = static_cast<std::uint8_t>(word & 0x1F);
  return Rgba{static_cast<std::uint8_t>((r5 << 3) | (r5 >> 2)),
              static_cast<std::uint8_t>((g6 << 2) | (g6 >> 4)),
              static_cast<std::uint8_t>((b5 << 3) | (b5 >> 2)), 255};
}

// Reads pixel `x` of a row at `bits_per_pixel` 16, 24 or 32.
[[nodiscard]] constexpr Rgba ReadTrueColor(const std::uint8_t* row, std::int32_t x,
                                           std::int32_t bits_per_pixel) noexcept {
  switch (bits_per_pixel) {
    case 16: {
      const std::uint8_t* p = row + 2 * x;
      return Unpack565(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    }
    case 24: {
      const std::uint8_t* p = row + 3 * x;
      return Rgba{p[2], p[1], p[0], 255};
    }
    default: {
      const std::uint8_t* p = row + 4 * x;
      return Rgba{p[2], p[1], p[0], p[3]};
    }
  }
}

constexpr void WriteTrueColor(std::uint8_t* row, std::int32_t x, std::int32_t bits_per_pixel,
                              Rgba c) noexcept {
  switch (bits_per_pixel) {
    case 16: {
      const std::uint16_t word = Pack565(c);
      row[2 * x] = static_cast<std::uint8_t>(word & 0xFF);
      row[2 * x + 1] = static_cast<std::uint8_t>(word >> 8);
      return;
    }
    case 24:
      row[3 * x] = c.blue;
      row[3 * x + 1] = c.green;
      row[3 * x + 2] = c.red;
      return;
    default:
      row[4 * x] = c.blue;
      row[4 * x + 1] = c.green;
      row[4 * x + 2] = c.red;
      row[4 * x + 3] = c.alpha;
      return;
  }
}

}  // namespace Quillon::Host
