// SPDX-License-Identifier: MIT
// Version 1.0's Codec, as hosts built against that version's header know it:
// an object of no fields but its virtual table, constructed inline in the
// host's own code. The shared module keeps its symbols (its virtual table,
// type information and the three requests) under their 1.0 names, so that
// such hosts go on working beside the Codec of today, which has a field for
// its options and lives in an inline namespace (codec.h). This file must not
// include codec.h, whose Codec would clash with this one's name.
#include <cstdint>

#include "codec/routing.h"
#include "quillon-xpm/codec/export.h"
#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

class QUILLON_XPM_API Codec final : public Interfaces::DefaultCodec {
 public:
  std::int32_t fltInfo(DispatchRecord* pDispatch) override;
  std::int32_t fltLoad(DispatchRecord* pDispatch) override;
  std::int32_t fltSave(DispatchRecord* pDispatch) override;
};

std::int32_t Codec::fltInfo(DispatchRecord* pDispatch) {
  return XpmRouteInfo(pDispatch, XpmOptionsNone);
}

std::int32_t Codec::fltLoad(DispatchRecord* pDispatch) {
  return XpmRouteLoad(pDispatch, XpmOptionsNone);
}

std::int32_t Codec::fltSave(DispatchRecord* pDispatch) {
  return XpmRouteSave(pDispatch, XpmOptionsNone);
}

}  // namespace Quillon::Kernel::Codecs
