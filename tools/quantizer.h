// SPDX-License-Identifier: MIT
// Color reduction for from-png --colors: at most N colors for a picture of
// many, through leptonica. Its median cut chooses the first palette; every
// pixel is then mapped to the nearest palette color (leptonica's own mapping
// is coarser), and two passes move each color to the mean of the pixels
// mapped to it. On photo-like images this lands within about a decibel of
// ImageMagick's reduction, where leptonica's octree quantizer is 2 to 3 dB
// below it (bench/quantize_psnr.cc measures it).
//
// The quantizer holds the image's opaque pixels once, four bytes each.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quillon-xpm/host/pixel_layout.h"

namespace Quillon::Tools {

using Quillon::Host::Rgba;

class Quantizer {
 public:
  Quantizer();
  Quantizer(const Quantizer&) = delete;
  Quantizer& operator=(const Quantizer&) = delete;
  ~Quantizer();

  // Room for `pixels` pixels, held in rows of `width`; false when memory is
  // short or the count is 0.
  [[nodiscard]] bool Reserve(std::uint64_t pixels, std::int32_t width);
  // Adds an opaque pixel; pixels beyond those reserved are ignored.
  void Add(Rgba c) noexcept;

  // Chooses at most `colors` colors (1 to 256) for the pixels added. False
  // when leptonica fails.
  [[nodiscard]] bool Choose(std::int32_t colors);

  [[nodiscard]] const std::vector<Rgba>& palette() const noexcept { return palette_; }
  // Replaces palette entry `index`'s color (the caller's last word on it).
  void SetColor(std::size_t index, Rgba c);

  // The index of the palette color nearest to `c` (squared distance).
  [[nodiscard]] std::uint8_t Nearest(Rgba c) noexcept;

 private:
  struct Image;  // leptonica's PIX

  void KeepMostUsed(std::int32_t colors);
  void Refine();
  void SortPalette();
  [[nodiscard]] std::uint8_t Search(Rgba c) const noexcept;

  std::unique_ptr<Image> image_;
  std::uint64_t reserved_ = 0;
  std::uint64_t added_ = 0;
  std::vector<Rgba> palette_;
  // The palette sorted by green, each with its index, for the search.
  std::vector<std::pair<Rgba, std::uint8_t>> by_green_;
  // Colors looked up lately: packed color + 1 (0: empty) and its index.
  static constexpr std::size_t kCacheSize = std::size_t{1} << 16;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> cache_;
};

// Floyd-Steinberg error diffusion over the rows of an image, each pixel
// mapped to the quantizer's nearest color after the errors of its neighbours
// above and to the left are added. Transparent pixels take and pass on no
// error.
class Ditherer {
 public:
  Ditherer(Quantizer& quantizer, std::int32_t width);

  // The palette index of each pixel of a row; nullopt in `pixels` is a
  // transparent pixel, whose index is left as it is.
  void MapRow(const std::vector<std::optional<Rgba>>& pixels, std::uint8_t* indices);

 private:
  Quantizer& quantizer_;
  // Per channel, the error for this row and the next, one spare pixel at
  // each end.
  std::vector<std::array<std::int32_t, 3>> this_row_;
  std::vector<std::array<std::int32_t, 3>> next_row_;
};

}  // namespace Quillon::Tools
