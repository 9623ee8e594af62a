// SPDX-License-Identifier: MIT
// The routing of the three requests to their workers, shared by the Codec
// class and by version 1.0's Codec, which the shared module keeps for hosts
// built against it (codec_1_0.cc).
#pragma once

#include <cstdint>

#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

// Each tests that it got its own record type and answers ErrorFileFormat (-9)
// for any other, without calling its worker; the load also records that
// cause for LastLoadFailure.
[[nodiscard]] std::int32_t XpmRouteInfo(DispatchRecord* pDispatch, XpmOptions options);
[[nodiscard]] std::int32_t XpmRouteLoad(DispatchRecord* pDispatch, XpmOptions options);
[[nodiscard]] std::int32_t XpmRouteSave(DispatchRecord* pDispatch, XpmOptions options);

}  // namespace Quillon::Kernel::Codecs
