// SPDX-License-Identifier: MIT
#include "reader/load_failure_record.h"

namespace Quillon::Kernel::Codecs {

// Holds one failure record per thread, constant-initialized so that access needs no run-time
// setup.
[[gnu::tls_model("initial-exec")]] thread_local constinit XpmLoadFailure XpmLoadFailureRecord{};

}  // namespace Quillon::Kernel::Codecs
