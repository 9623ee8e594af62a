// SPDX-License-Identifier: MIT
// Closing a request's stream, and a guard that does it once on scope exit.
#pragma once

#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

// Closes `stream` through the dispatch's Close when there is one, then returns
// `code` unchanged (Success included).
ResultCode XpmCloseStream(const DUMMYDISPATCH& dispatch, KernelStream* stream, ResultCode code);

// Owns a request's open stream: closes it exactly once, either through
// Close() (which reports whether the host's Close succeeded) or, on any other
// way out of the scope, an exception included, in the destructor.
class StreamGuard {
 public:
  StreamGuard(const DUMMYDISPATCH& dispatch, KernelStream* stream) noexcept
      : dispatch_(dispatch), stream_(stream) {}
  StreamGuard(const StreamGuard&) = delete;
  StreamGuard& operator=(const StreamGuard&) = delete;
  ~StreamGuard() { (void)XpmCloseStream(dispatch_, Release(), ResultCode::Success); }

  [[nodiscard]] KernelStream* get() const noexcept { return stream_; }

  // Closes now; false when the host reports that the data did not reach the file.
  [[nodiscard]] bool Close();

 private:
  KernelStream* Release() noexcept {
    KernelStream* stream = stream_;
    stream_ = nullptr;
    return stream;
  }

  DUMMYDISPATCH dispatch_;
  KernelStream* stream_;
};

}  // namespace Quillon::Kernel::Codecs
