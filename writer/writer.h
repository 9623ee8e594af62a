// SPDX-License-Identifier: MIT
// The XPM writer: turns a host bitmap of 8, 16, 24 or 32 bits per pixel into
// XPM text written through the host's streams.
#pragma once

#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

// The save request. Writes the flags SaveFileInit leaves back into uFlags;
// with XpmSaveNoneColor among them, palette entries of the None color are
// written "None". A record without one of the three row delegates gets
// ErrorFileFormat before anything is opened. `options` are the codec's
// (quillon-xpm/codec/options.h): of them the writer acts on
// XpmOptionToldAlpha, XpmOptionTrueColorSave and XpmOptionChannelsBgra.
[[nodiscard]] ResultCode XpmSave(SAVEDISPATCH& record, XpmOptions options = XpmOptionsNone);

}  // namespace Quillon::Kernel::Codecs
