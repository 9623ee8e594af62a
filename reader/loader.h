// SPDX-License-Identifier: MIT
// The image loader: reads an XPM file through the host's streams in one pass,
// gives the host bitmap its palette and hands every decoded row to the host's
// row callback.
#pragma once

#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

// The load request. Returns a ResultCode, or the row callback's own value when
// the callback stops the load. The stream is closed on every exit. A record
// without pBitmap or pfnCallback gets ErrorFileFormat before anything is
// opened.
// `options` are the codec's (quillon-xpm/codec/options.h).
[[nodiscard]] ResultCode XpmLoad(const LOADDISPATCH& record, XpmOptions options = XpmOptionsNone);

}  // namespace Quillon::Kernel::Codecs
