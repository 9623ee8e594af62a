// SPDX-License-Identifier: MIT
#include "codec/close_stream.h"

namespace Quillon::Kernel::Codecs {

ResultCode XpmCloseStream(const DUMMYDISPATCH& dispatch, KernelStream* stream, ResultCode code) {
  if (stream != nullptr) (void)dispatch.pRedirects->Close(stream);
  return code;
}

bool StreamGuard::Close() {
  // Release empties the guard before the host's Close runs, so the destructor later finds null and
  // cannot close again, even when this Close fails.
  KernelStream* stream = Release();
  return stream == nullptr || dispatch_.pRedirects->Close(stream);
}

}  // namespace Quillon::Kernel::Codecs
