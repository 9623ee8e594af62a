// SPDX-License-Identifier: MIT
// Color reduction for from-png --colors: at most N colors for a picture of
// many, chosen from the image's colors counted (ColorHistogram), not from its
// pixels held, so memory stays bounded whatever the image's size.
//
// Distances are squared differences of red, green and blue, green's counting
// half as much again. The first palette comes from boxes of the color space:
// starting from the box of every color, the box whose colors lie farthest
// from their mean (the largest error, each color weighted by its pixels) is
// split across the channel where they spread most, at the point that leaves
// its two halves the least error, until there are N boxes; each gives its
// mean. Rounds of k-means then move each palette color to the mean of the
// colors nearest to it, while the error still falls by a thousandth or more,
// kRounds rounds at most. A palette color that no color is nearest to takes
// the color farthest from its own palette color instead, so that all N are
// used. An image of at most N colors keeps them exactly. Every step is a
// fixed function of the counted colors: the same image gives the same
// palette on every run and every machine.
#pragma once

#include <cstdint>
#include <vector>

#include "quillon-xpm/host/pixel_layout.h"
#include "tools/quantize/color_histogram.h"

namespace Quillon::Tools {

using Quillon::Host::Rgba;

class Quantizer {
 public:
  // The most k-means rounds.
  static constexpr int kRounds = 12;

  Quantizer();
  Quantizer(const Quantizer&) = delete;
  Quantizer& operator=(const Quantizer&) = delete;

  // Counts an opaque pixel (its alpha is not looked at). False when memory is
  // short.
  [[nodiscard]] bool Add(Rgba c) { return histogram_.Add(c); }

  // Chooses `colors` colors (1 to 256), or as many as the image has when it
  // has fewer, for the pixels added. False when memory is short or no pixel
  // was added.
  [[nodiscard]] bool Choose(std::int32_t colors);

  [[nodiscard]] const std::vector<Rgba>& palette() const noexcept { return palette_; }
  // Replaces palette entry `index`'s color (the caller's last word on it).
  void SetColor(std::size_t index, Rgba c);

  // The index of the palette color nearest to `c` (weighted squared distance
  // over red, green and blue; of equally near ones, the lowest index).
  [[nodiscard]] std::uint8_t Nearest(Rgba c) noexcept;

 private:
  // A palette color in the search order, each with its index.
  struct Candidate {
    std::int32_t red, green, blue;
    std::uint8_t index;
  };

  void Refine(std::vector<ColorHistogram::Entry>& entries, std::vector<std::uint8_t>& nearest);
  // Gives every palette color that no entry is nearest to the color of an
  // entry far from its own. False when all were used already.
  bool ReplaceUnused(const std::vector<ColorHistogram::Entry>& entries,
                     const std::vector<std::uint8_t>& nearest);
  void SortPalette();
  // Nearest's answer, searched out from the palette color `start`.
  [[nodiscard]] std::uint8_t Search(Rgba c, std::uint8_t start) const noexcept;

  ColorHistogram histogram_;
  std::vector<Rgba> palette_;
  // The palette sorted by green, for the search, and each index's place in it.
  std::vector<Candidate> by_green_;
  std::vector<std::size_t> place_;
  // Colors looked up lately: packed color + 1 (0: empty) and its index.
  // 2^8 to 2^16 slots, four or more a counted color.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> cache_;
  int cache_bits_ = 8;
};

}  // namespace Quillon::Tools
