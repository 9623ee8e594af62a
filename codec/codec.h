// SPDX-License-Identifier: MIT
// The codec the host instantiates for XPM files. It keeps no state: every
// request is routed to its worker, the load request through a guard.
#pragma once

#include <cstdint>

#include "codec/export.h"
#include "host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

class QUILLON_XPM_API Codec final : public Interfaces::DefaultCodec {
 public:
  Codec() = default;

  // Each request tests that it got its own record type and answers
  // ErrorFileFormat (-9) for any other, without calling its worker.
  std::int32_t fltInfo(DispatchRecord* pDispatch) override;
  // Any exception leaving the loader, whatever its kind, gives ErrorFileFormat.
  std::int32_t fltLoad(DispatchRecord* pDispatch) override;
  std::int32_t fltSave(DispatchRecord* pDispatch) override;
};

}  // namespace Quillon::Kernel::Codecs
