// SPDX-License-Identifier: MIT
// The outcome of the last load on this thread, which Codec::LastLoadFailure
// answers. Every load starts it afresh (XpmRecordLoadFailure with None) and
// sets it where it fails.
#pragma once

#include "quillon-xpm/codec/load_failure.h"

namespace Quillon::Kernel::Codecs {

[[gnu::tls_model("initial-exec")]] extern thread_local constinit XpmLoadFailure
    XpmLoadFailureRecord;

// Sets the record to `cause` with no place in the file.
inline void XpmRecordLoadFailure(XpmLoadFailureCause cause) noexcept {
  XpmLoadFailureRecord = XpmLoadFailure{};
  XpmLoadFailureRecord.cause = cause;
}

}  // namespace Quillon::Kernel::Codecs
