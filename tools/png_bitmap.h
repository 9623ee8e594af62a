// SPDX-License-Identifier: MIT
// Pixels between the PNG side and the reference host's bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "tools/png_io.h"

namespace Quillon::Tools {

// The largest bitmap xpmconv allocates, for a load (to-png) or from a PNG
// (from-png): 1 GiB.
inline constexpr std::size_t kMaxBitmapBytes = std::size_t{1} << 30;

// Puts every pixel of `png` over `background`, so that the image is opaque.
void Composite(PngImage& png, Quillon::Host::Rgba background);

// Fills `bitmap` from `png` at `depth` (0: chosen from the image). False with
// the reason in `error` when the depth cannot hold the image.
[[nodiscard]] bool MakeBitmap(const PngImage& png, std::int32_t depth,
                              Quillon::Host::Bitmap& bitmap, std::string& error);

}  // namespace Quillon::Tools
