// SPDX-License-Identifier: MIT
#include "tools/quantize/ditherer.h"

#include <algorithm>
#include <cstdlib>

namespace Quillon::Tools {
namespace {

// Turns rows of pixels into palette indices, handing the error of each choice on to pixels not yet
// mapped. Each pixel is looked up in the quantizer twice, as it is and with its incoming error
// added, and the two answers decide which index is kept. What is left over, damped by local
// contrast, goes into two error rows that trade places on every call. The row above and the
// direction also carry over between calls, so one Ditherer must be given an image's rows in order,
// after the palette is chosen.
[[nodiscard]] constexpr std::int32_t Distance(Rgba a, Rgba b) noexcept {
  const std::int32_t r = a.red - b.red;
  const std::int32_t g = a.green - b.green;
  const std::int32_t bl = a.blue - b.blue;
  return r * r + g * g + bl * bl;
}

// The sum of the channels' absolute differences.
[[nodiscard]] std::int32_t Contrast(Rgba a, Rgba b) noexcept {
  return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

[[nodiscard]] constexpr std::uint8_t Clamp(std::int32_t v) noexcept {
  return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

Ditherer::Ditherer(Quantizer& quantizer, std::int32_t width)
    : quantizer_(quantizer),
      this_row_(static_cast<std::size_t>(width) + 2),
      next_row_(static_cast<std::size_t>(width) + 2) {}

void Ditherer::MapRow(const std::vector<std::optional<Rgba>>& pixels, std::uint8_t* indices) {
  // The errors gathered for the next row become this row's, and the other buffer is cleared to
  // gather anew.
  std::swap(this_row_, next_row_);
  std::fill(next_row_.begin(), next_row_.end(), std::array<std::int32_t, 3>{});
  const std::vector<Rgba>& palette = quantizer_.palette();
  const std::size_t width = pixels.size();
  for (std::size_t k = 0; k < width; ++k) {
    const std::size_t x = backwards_ ? width - 1 - k : k;
    if (!pixels[x]) continue;
    const Rgba pixel = *pixels[x];
    // Spare pixels at both ends: x + 1 is this pixel, x and x + 2 its
    // neighbours; `ahead` is the one still to come in this row.
    const std::size_t here = x + 1;
    const std::size_t ahead = backwards_ ? here - 1 : here + 1;
    const std::size_t behind = backwards_ ? here + 1 : here - 1;
    const std::array<std::int32_t, 3>& error = this_row_[here];
    const auto take = [&](std::uint8_t value, std::size_t ch) {
      // An error of 400 sixteenths is 25, cut to 16; a value of 250 then gives 266, which Clamp
      // holds at 255.
      return Clamp(value + std::clamp(error[ch] / 16, -kMaxError, kMaxError));
    };
    Rgba wanted{take(pixel.red, 0), take(pixel.green, 1), take(pixel.blue, 2), 255};
    const std::uint8_t own = quantizer_.Nearest(pixel);
    std::uint8_t index = quantizer_.Nearest(wanted);
    // Distances are squared, so the ratio is too: a pixel 2 off its own color in each channel
    // gives 36 * 12 = 432. A gap of 13 a channel between the two palette colors (507) keeps `own`;
    // a gap of 12 (432) lets the other through.
    if (index != own && kSparsest * kSparsest * Distance(palette[own], pixel) <
                            Distance(palette[own], palette[index])) {
      index = own;
      wanted = pixel;
    }
    indices[x] = index;

    std::int32_t contrast = 0;
    if (x > 0 && pixels[x - 1]) contrast = std::max(contrast, Contrast(pixel, *pixels[x - 1]));
    if (x + 1 < width && pixels[x + 1]) {
      contrast = std::max(contrast, Contrast(pixel, *pixels[x + 1]));
    }
    // above_ is empty on the first row, so the size is tested before the pixel.
    if (x < above_.size() && above_[x]) contrast = std::max(contrast, Contrast(pixel, *above_[x]));
    const Rgba got = palette[index];
    // At contrast 24 the factor is 8 / 32, so a difference of 20 passes on 5.
    const std::int32_t diff[3] = {(wanted.red - got.red) * kEdge / (kEdge + contrast),
                                  (wanted.green - got.green) * kEdge / (kEdge + contrast),
                                  (wanted.blue - got.blue) * kEdge / (kEdge + contrast)};
    // Error indices are one higher than pixel indices, hence `ahead - 1`. The edge test comes
    // first because at x = 0 going backwards that index would wrap.
    const bool pass_ahead = (backwards_ ? x > 0 : x + 1 < width) && pixels[ahead - 1];
    for (std::size_t ch = 0; ch < 3; ++ch) {
      if (pass_ahead) this_row_[ahead][ch] += diff[ch] * 7;
      // `behind` and `ahead` swap sides with the direction, which mirrors the weights. At the
      // row's ends the spare pixels take these writes.
      next_row_[behind][ch] += diff[ch] * 3;
      next_row_[here][ch] += diff[ch] * 5;
      next_row_[ahead][ch] += diff[ch];
    }
  }
  above_ = pixels;
  backwards_ = !backwards_;
}

}  // namespace Quillon::Tools
