// SPDX-License-Identifier: MIT
// The colors a load collects from an XPM file's color lines, and the palette
// block built from them for the host bitmap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

inline constexpr std::size_t kPaletteEntriesMax = 256;

// Channels indexed by the ordinal of the color line; only palette mode fills
// them. A line that gives no color leaves its entry black. `alpha` is what the
// palette's rgbReserved carries: 0 for every entry unless the host asked for
// told alpha, and then 255 for a color and 0 for "None".
struct XpmColorMap {
  std::int32_t byteCodedMode = 0;
  std::uint8_t red[kPaletteEntriesMax] = {};
  std::uint8_t green[kPaletteEntriesMax] = {};
  std::uint8_t blue[kPaletteEntriesMax] = {};
  std::uint8_t alpha[kPaletteEntriesMax] = {};
};

// The first `count` (at most kPaletteEntriesMax) records of `palette`, record i
// holding entry i of `map`, its alpha in rgbReserved.
void XpmBuildPalette(std::size_t count, const XpmColorMap& map,
                     std::array<RgbQuad, kPaletteEntriesMax>& palette) noexcept;

}  // namespace Quillon::Kernel::Codecs
