// SPDX-License-Identifier: MIT
// Error diffusion for from-png --colors --dither: Floyd-Steinberg's weights
// (7/16 ahead, 3/16, 5/16 and 1/16 on the next row), rows taken in turn left
// to right and right to left so that the errors leave no diagonal grain.
// It is damped where plain diffusion makes speckle: an error carried on is
// limited to kMaxError a channel, and a pixel takes the palette color that
// its error asks for only when that color is still near the pixel itself
// (within kReach times the distance to the pixel's own nearest color, plus a
// little), else its own nearest color, and the error it carries starts
// again from that pixel. So a flat area of one palette color stays flat, a
// lone dot of another hue never appears on it, and gradients between two
// near palette colors are still mixed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/quantizer.h"

namespace Quillon::Tools {

class Ditherer {
 public:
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
  bool backwards_ = false;  // this row right to left
};

}  // namespace Quillon::Tools
