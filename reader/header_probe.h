// Recognising an XPM file and answering the host's information request. A
// file is XPM when it opens with the comment "/* XPM */" (blanks optional, the
// letters in any case); its values string gives the geometry and the color
// count, from which the bits per pixel that a load delivers follow.
#pragma once

#include <cstdint>

#include "codec/result_code.h"
#include "host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

struct XpmHeaderInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t numColors = 0;
};

// Bits per pixel a load delivers for a color count: 8 up to 256, 16 up to
// 65535, 24 below 2147483647, else 32.
[[nodiscard]] constexpr std::uint32_t XpmBitsPerPixel(std::uint32_t num_colors) noexcept {
  if (num_colors <= 256) return 8;
  if (num_colors <= 65535) return 16;
  if (num_colors < 2147483647u) return 24;
  return 32;
}

// 1 when `stream` holds an XPM file whose values string was read into `info`,
// 0 otherwise. Leaves the stream just past the values string on success.
[[nodiscard]] std::int32_t XpmProbeHeader(const DUMMYDISPATCH& dispatch, KernelStream* stream,
                                          XpmHeaderInfo& info);

// The information request: fills `record.pInfo` from the stream the host has
// opened, which is neither closed nor rewound. ErrorFileFormat leaves pInfo
// untouched.
[[nodiscard]] ResultCode XpmGetInfo(const INFODISPATCH& record);

}  // namespace Quillon::Kernel::Codecs
