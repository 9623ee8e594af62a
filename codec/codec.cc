// SPDX-License-Identifier: MIT
#include "quillon-xpm/codec/codec.h"

#include "codec/routing.h"
#include "quillon-xpm/codec/result_code.h"
#include "reader/header_probe.h"
#include "reader/load_failure_record.h"
#include "reader/loader.h"
#include "writer/writer.h"

namespace Quillon::Kernel::Codecs {

std::int32_t XpmRouteInfo(DispatchRecord* pDispatch, XpmOptions options) {
  // The cast gives null for a null pDispatch as well as for another record type, so both get
  // ErrorFileFormat before any worker runs.
  const auto* record = dynamic_cast<INFODISPATCH*>(pDispatch);
  if (record == nullptr) return ToInt(ResultCode::ErrorFileFormat);
  return ToInt(XpmGetInfo(*record, options));
}

std::int32_t XpmRouteLoad(DispatchRecord* pDispatch, XpmOptions options) {
  const auto* record = dynamic_cast<LOADDISPATCH*>(pDispatch);
  if (record == nullptr) {
    // XpmLoad never runs on this path, so the failure is recorded here; otherwise LastLoadFailure
    // could still show an earlier load's outcome.
    XpmRecordLoadFailure(XpmLoadFailureCause::Exception);
    return ToInt(ResultCode::ErrorFileFormat);
  }
  // Only a thrown exception is turned into ErrorFileFormat; a failure that XpmLoad returns as a
  // code reaches the host unchanged.
  try {
    return ToInt(XpmLoad(*record, options));
  } catch (...) {
    // The loader's own guards have closed the stream and released its memory.
    XpmRecordLoadFailure(XpmLoadFailureCause::Exception);
    return ToInt(ResultCode::ErrorFileFormat);
  }
}

std::int32_t XpmRouteSave(DispatchRecord* pDispatch, XpmOptions options) {
  // Not const, unlike the info and load records, since the host's SaveFileInit may leave flags in
  // the record's uFlags that the save then goes by.
  auto* record = dynamic_cast<SAVEDISPATCH*>(pDispatch);
  if (record == nullptr) return ToInt(ResultCode::ErrorFileFormat);
  return ToInt(XpmSave(*record, options));
}

inline namespace v1_1 {

std::int32_t Codec::fltInfo(DispatchRecord* pDispatch) {
  return XpmRouteInfo(pDispatch, options_);
}

std::int32_t Codec::fltLoad(DispatchRecord* pDispatch) {
  return XpmRouteLoad(pDispatch, options_);
}

std::int32_t Codec::fltSave(DispatchRecord* pDispatch) {
  return XpmRouteSave(pDispatch, options_);
}

XpmLoadFailure Codec::LastLoadFailure() noexcept { return XpmLoadFailureRecord; }

}  // namespace v1_1

}  // namespace Quillon::Kernel::Codecs
