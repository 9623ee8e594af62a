// SPDX-License-Identifier: MIT
// The reference host's bitmap: pixel storage (rows padded to four bytes, see
// pixel_layout.h) and a palette of up to 256 entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Host {

using Quillon::Kernel::RgbQuad;

[[nodiscard]] constexpr std::size_t BytesPerPixel(std::int32_t bits_per_pixel) noexcept {
  return bits_per_pixel > 0 ? static_cast<std::size_t>(bits_per_pixel) / 8 : 0;
}

class Bitmap final : public Quillon::Kernel::BitmapHandle {
 public:
  static constexpr std::int32_t kMaxPaletteEntries = 256;
  static constexpr std::size_t kDefaultMaxBytes = std::size_t{1} << 31;

  Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // Gives the bitmap its geometry and zeroed pixel storage. False (and the
  // bitmap unchanged) for a depth other than 8, 16, 24 or 32, a width or
  // height below 1, a size above `max_bytes`, or when memory is short.
  [[nodiscard]] bool Allocate(std::int32_t bits_per_pixel, std::int32_t width, std::int32_t height,
                              std::size_t max_bytes = kDefaultMaxBytes);

  // Whether Allocate takes this geometry, memory permitting: a depth of 8,
  // 16, 24 or 32, a width and height of at least 1, at most `max_bytes`.
  [[nodiscard]] static bool Fits(std::int32_t bits_per_pixel, std::int32_t width,
                                 std::int32_t height, std::size_t max_bytes = kDefaultMaxBytes);

  // Bytes of one row's pixels, and of one stored (padded) row. Inline: the
  // row store asks for them with every row a codec delivers.
  [[nodiscard]] std::size_t RowBytes() const noexcept {
    return BytesPerPixel(BitsPerPixel) * static_cast<std::size_t>(Width > 0 ? Width : 0);
  }
  [[nodiscard]] std::size_t Stride() const noexcept { return StrideOf(BitsPerPixel, Width); }

  [[nodiscard]] std::uint8_t* Row(std::int32_t y) noexcept { return pixels_.get() + Offset(y); }
  [[nodiscard]] const std::uint8_t* Row(std::int32_t y) const noexcept {
    return pixels_.get() + Offset(y);
  }

  [[nodiscard]] std::span<const RgbQuad> Palette() const noexcept;
  // Host-side palette change; false for more than 256 entries.
  [[nodiscard]] bool SetPalette(std::span<const RgbQuad> palette) noexcept;

 protected:
  std::int32_t ReplacePalette(const RgbQuad* palette, std::int32_t count) override;

 private:
  // A stored row of `width` pixels: its bytes padded to a multiple of four.
  [[nodiscard]] static constexpr std::size_t StrideOf(std::int32_t bits_per_pixel,
                                                      std::int32_t width) noexcept {
    const std::size_t row =
        BytesPerPixel(bits_per_pixel) * static_cast<std::size_t>(width > 0 ? width : 0);
    return (row + 3) & ~std::size_t{3};
  }
  [[nodiscard]] std::size_t Offset(std::int32_t y) const noexcept {
    return static_cast<std::size_t>(y) * Stride();
  }

  std::unique_ptr<std::uint8_t[]> pixels_;
  RgbQuad palette_[kMaxPaletteEntries] = {};
};

}  // namespace Quillon::Host
