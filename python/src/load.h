// SPDX-License-Identifier: MIT
// Loading an XPM file held in memory into the layouts Pillow's raw decoder
// takes. Plain C++ with no Python in it, so that the extension runs it with
// the interpreter lock released.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Python {

// The codec as the information request and the load ask for it: every file
// the codec reads, transparency told, X11's colors, and 32-bit pixels in
// blue, green, red, alpha order, the byte-coded form's order, so that a
// 32-bit row has one layout whichever form the file has; and block reads,
// since both streams serve any count: the load's reads bytes in memory, the
// probe's calls the file object's read() until the count or the end of the
// file has come.
inline constexpr Quillon::Kernel::Codecs::XpmOptions kCodecLoadOptions =
    Quillon::Kernel::Codecs::XpmOptionsFullColor | Quillon::Kernel::Codecs::XpmOptionChannelsBgra |
    Quillon::Kernel::Codecs::XpmOptionBlockReads;

// What the information request answered.
struct XpmHeader {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits_per_pixel = 0;
};

// A loaded image: `pixels` holds `height` rows of what `rawmode` names, to be
// unpacked into an image of `mode`: "P" (one palette index a pixel, `palette`
// the entries with their alpha in rgbReserved), "RGB" or "RGBA".
struct LoadedImage {
  const char* mode = "";
  const char* rawmode = "";
  std::vector<std::uint8_t> pixels;
  std::vector<Quillon::Kernel::RgbQuad> palette;
};

// A load that failed: `message` says why, in words for the user; `no_memory`
// marks one that ran out of memory.
struct LoadFailed {
  std::string message;
  bool no_memory = false;
};

// Loads `data`, the whole file, whose information request answered
// `header`. Throws LoadFailed when the codec refuses the file; with
// `keep_truncated` (Pillow's ImageFile.LOAD_TRUNCATED_IMAGES), a file whose
// data ends inside the pixel rows gives the rows that came and zero bytes for
// the rest, as Pillow's own decoders leave a truncated image.
[[nodiscard]] LoadedImage LoadXpm(std::span<const std::uint8_t> data, const XpmHeader& header,
                                  bool keep_truncated = false);

}  // namespace Quillon::Python
