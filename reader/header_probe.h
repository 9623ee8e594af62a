// SPDX-License-Identifier: MIT
// Recognising an XPM file and answering the host's information request. A
// file is XPM when it opens with the comment "/* XPM */" (blanks optional, the
// letters in any case); its values string gives the geometry and the color
// count, from which the bits per pixel that a load delivers follow. A values
// string the loader would refuse by its sizes is refused here too.
#pragma once

#include <cstdint>

#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/quillon_kernel.h"
#include "reader/values_line.h"

namespace Quillon::Kernel::Codecs {

struct XpmHeaderInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t numColors = 0;
  std::int32_t sizeMem = 0;  // the rows' bytes, each row padded to four
};

// 1 when `stream` holds an XPM file whose values string was read into `info`
// and passes XpmCheckValues for a load with `options`, 0 otherwise. Leaves
// the stream just past the values string on success.
[[nodiscard]] std::int32_t XpmProbeHeader(const DUMMYDISPATCH& dispatch, KernelStream* stream,
                                          XpmHeaderInfo& info,
                                          XpmOptions options = XpmOptionsNone);

// The information request: fills `record.pInfo` from the stream the host has
// opened, which is neither closed nor rewound, with what a load with
// `options` delivers (32 bits a pixel for a true-color file). ErrorFileFormat
// leaves pInfo untouched; a record without pInfo or pRedirects gets it before
// anything is read.
[[nodiscard]] ResultCode XpmGetInfo(const INFODISPATCH& record,
                                    XpmOptions options = XpmOptionsNone);

}  // namespace Quillon::Kernel::Codecs
