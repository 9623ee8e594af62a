// SPDX-License-Identifier: MIT
// The generated save images as libXpm XpmImage records, built once outside
// any timing: the 8-bit image with its 256 colors and 2-character codes, the
// 24-bit one with one color per distinct RGB value (libXpm has no true-color
// form) and as many base-64 code characters as that count needs (3 for the
// 2048 by 2048 image). Every color is spelled in the 12-digit form the
// codec's writer uses, so the color lines match.
//
// Includes the X11 headers, which define Success and other plain names: only
// the libXpm programs include this file.
#pragma once

#include <X11/xpm.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_images.h"

namespace Quillon::Bench {

// An XpmImage whose strings and pixels this object owns; hand get() to the
// libXpm writers, never to XpmFreeXpmImage.
class OwnedXpmImage {
 public:
  explicit OwnedXpmImage(SaveKind kind) {
    const auto side = static_cast<std::size_t>(kLargeSide);
    pixels_.resize(side * side);
    std::vector<Rgb> colors;
    std::unordered_map<std::uint32_t, unsigned int> ordinals;
    if (kind == SaveKind::kPalette256) {
      for (std::uint32_t k = 0; k < 256; ++k) colors.push_back(PaletteColor(k));
    }
    for (std::int32_t y = 0; y < kLargeSide; ++y) {
      for (std::int32_t x = 0; x < kLargeSide; ++x) {
        unsigned int& pixel =
            pixels_[static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)];
        if (kind == SaveKind::kPalette256) {
          pixel = PaletteIndex(x, y, kLargeSide, kLargeSide, 256);
          continue;
        }
        const Rgb color = TrueColorAt(x, y, kLargeSide, kLargeSide);
        const std::uint32_t key =
            std::uint32_t{color.red} << 16 | std::uint32_t{color.green} << 8 | color.blue;
        const auto [at, added] =
            ordinals.try_emplace(key, static_cast<unsigned int>(colors.size()));
        if (added) colors.push_back(color);
        pixel = at->second;
      }
    }
    const std::size_t chars = CodeCharsFor(colors.size());
    for (std::size_t k = 0; k < colors.size(); ++k) {
      codes_.push_back(CodeOf(static_cast<std::uint32_t>(k), chars));
      values_.push_back(WideHex(colors[k]));
    }
    // The strings no longer move: point the table at them.
    for (std::size_t k = 0; k < colors.size(); ++k) {
      XpmColor entry{};
      entry.string = codes_[k].data();
      entry.c_color = values_[k].data();
      table_.push_back(entry);
    }
    image_.width = static_cast<unsigned int>(kLargeSide);
    image_.height = static_cast<unsigned int>(kLargeSide);
    image_.cpp = static_cast<unsigned int>(chars);
    image_.ncolors = static_cast<unsigned int>(table_.size());
    image_.colorTable = table_.data();
    image_.data = pixels_.data();
  }
  OwnedXpmImage(const OwnedXpmImage&) = delete;
  OwnedXpmImage& operator=(const OwnedXpmImage&) = delete;

  [[nodiscard]] XpmImage* get() noexcept { return &image_; }

 private:
  std::vector<std::string> codes_;
  std::vector<std::string> values_;
  std::vector<XpmColor> table_;
  std::vector<unsigned int> pixels_;
  XpmImage image_{};
};

}  // namespace Quillon::Bench
