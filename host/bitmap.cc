// SPDX-License-Identifier: MIT
#include "quillon-xpm/host/bitmap.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Quillon::Host {

// Checks a bitmap's geometry, gives it zeroed pixel storage and keeps its palette. Allocate takes
// only what Fits accepts and changes the bitmap only once the memory is there. Palette changes go
// through SetPalette, which copies the entries into the bitmap's own array.
bool Bitmap::Fits(std::int32_t bits_per_pixel, std::int32_t width, std::int32_t height,
                  std::size_t max_bytes) {
  if (bits_per_pixel != 8 && bits_per_pixel != 16 && bits_per_pixel != 24 && bits_per_pixel != 32) {
    return false;
  }
  if (width < 1 || height < 1) return false;
  // Dividing the limit avoids a product that could overflow. Five 24-bit pixels take 15 bytes,
  // stored as 16: with 100 bytes allowed, 6 rows fit (100 / 6 = 16) and 7 do not (100 / 7 = 14).
  return StrideOf(bits_per_pixel, width) <= max_bytes / static_cast<std::size_t>(height);
}

bool Bitmap::Allocate(std::int32_t bits_per_pixel, std::int32_t width, std::int32_t height,
                      std::size_t max_bytes) {
  if (!Fits(bits_per_pixel, width, height, max_bytes)) return false;
  const std::size_t total = StrideOf(bits_per_pixel, width) * static_cast<std::size_t>(height);
  std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[total]());
  if (!pixels) return false;
  pixels_ = std::move(pixels);
  BitsPerPixel = bits_per_pixel;
  Width = width;
  Height = height;
  return true;
}

std::span<const RgbQuad> Bitmap::Palette() const noexcept {
  if (pPalette == nullptr) return {};
  // A negative count gives an empty span.
  return {pPalette, static_cast<std::size_t>(std::clamp(nColors, 0, kMaxPaletteEntries))};
}

bool Bitmap::SetPalette(std::span<const RgbQuad> palette) noexcept {
  if (palette.size() > kMaxPaletteEntries) return false;
  std::copy(palette.begin(), palette.end(), palette_);
  nColors = static_cast<std::int32_t>(palette.size());
  pPalette = palette_;
  return true;
}

std::int32_t Bitmap::ReplacePalette(const RgbQuad* palette, std::int32_t count) {
  if (count < 0 || count > kMaxPaletteEntries || (count > 0 && palette == nullptr)) return 0;
  // A null pointer gets here only with count 0, which empties the palette.
  return SetPalette({palette, static_cast<std::size_t>(count)}) ? 1 : 0;
}

}  // namespace Quillon::Host
