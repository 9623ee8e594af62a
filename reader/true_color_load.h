// SPDX-License-Identifier: MIT
// The load of a true-color file, for a host that asked for it
// (XpmOptionTrueColorLoad): an ordinary XPM file of more than 256 colors,
// each of its color lines defining a code of its own characters per pixel,
// every pixel delivered as 4 bytes in the host's channel order, alpha 0 for
// "None" and 255 for a color. The bitmap gets no palette.
#pragma once

#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/quillon_kernel.h"
#include "reader/load_steps.h"

namespace Quillon::Kernel::Codecs {

// After the values line: every color line into the lookup of its codes, then
// the rows. The caller closes the stream.
// Built for both sources of byte_source.h.
template <typename Source>
[[nodiscard]] ResultCode XpmLoadTrueColor(const LOADDISPATCH& record, Source source,
                                          const LoadShape& shape, XpmOptions options,
                                          FailureNote& note);

}  // namespace Quillon::Kernel::Codecs
