// SPDX-License-Identifier: MIT
// Error diffusion for from-png --colors --dither: Floyd-Steinberg's weights
// (7/16 ahead, 3/16, 5/16 and 1/16 on the next row), rows taken in turn left
// to right and right to left so that the errors leave no diagonal grain.
// It is damped where plain diffusion makes speckle or noise:
// - the error a pixel takes from its neighbours is at most kMaxError a
//   channel, so errors never pile up into a jump to a far color;
// - where the picture itself changes fast (edges, texture: the largest
//   difference to the pixel left, right and above is c), the error passed on
//   is scaled by kEdge / (kEdge + c): texture hides banding, and dithering it
//   only adds noise, while smooth gradients are mixed in full;
// - a pixel takes the color its error asks for only when its own nearest
//   color is at least 1/kSparsest of the way from it towards that color, else
//   its nearest color, the error starting again from the pixel's own: a lone
//   dot of another color on an area of nearly one palette color is never
//   made, where dots of fewer than one in kSparsest pixels would show as
//   speckle rather than as a mean color.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/quantize/quantizer.h"

namespace Quillon::Tools {

class Ditherer {
 public:
  static constexpr std::int32_t kMaxError = 16;
  static constexpr std::int32_t kEdge = 8;
  static constexpr std::int32_t kSparsest = 6;

  Ditherer(Quantizer& quantizer, std::int32_t width);

  // The palette index of each pixel of a row; nullopt in `pixels` is a
  // transparent pixel, whose index is left as it is and which takes and
  // passes on no error.
  void MapRow(const std::vector<std::optional<Rgba>>& pixels, std::uint8_t* indices);

 private:
  Quantizer& quantizer_;
  // Per channel, the error for this row and the next in sixteenths, one
  // spare pixel at each end.
  std::vector<std::array<std::int32_t, 3>> this_row_;
  std::vector<std::array<std::int32_t, 3>> next_row_;
  std::vector<std::optional<Rgba>> above_;  // the row before, as given
  bool backwards_ = false;                  // this row right to left
};

}  // namespace Quillon::Tools
