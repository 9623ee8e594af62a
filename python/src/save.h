// SPDX-License-Identifier: MIT
// Saving a Pillow image's pixels as XPM text: at most 256 colors as a palette
// file, more as true color, or the byte-coded form on request. Plain C++ with
// no Python in it, so that the extension runs it with the interpreter lock
// released.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Python {

enum class PixelKind {
  kIndexed,  // one byte a pixel, an index into `palette`
  kRgb,      // red, green, blue
  kRgba,     // red, green, blue, alpha
};

struct SaveRequest {
  std::int32_t width = 0;
  std::int32_t height = 0;
  PixelKind kind = PixelKind::kRgb;
  std::span<const std::uint8_t> pixels;  // rows one after the other, unpadded
  // kIndexed: the palette, alpha in rgbReserved; an index past it is black.
  std::vector<Quillon::Kernel::RgbQuad> palette;
  // A pixel whose alpha is below this is written as "None".
  std::int32_t alpha_threshold = 128;
  // kRgb and kRgba in the byte-coded form (every byte kept, alpha too).
  bool byte_coded = false;
  // The file's name, for the array name; may be empty.
  std::wstring name;
};

// Why a save failed, in words for the user.
struct SaveFailed {
  std::string message;
};

// The XPM text. Throws SaveFailed, or std::bad_alloc when memory runs out.
[[nodiscard]] std::vector<std::uint8_t> SaveXpm(const SaveRequest& request);

}  // namespace Quillon::Python
