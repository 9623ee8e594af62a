// SPDX-License-Identifier: MIT
#include "quillon-xpm/codec/codec.h"

#include "quillon-xpm/codec/result_code.h"
#include "reader/header_probe.h"
#include "reader/loader.h"
#include "writer/writer.h"

namespace Quillon::Kernel::Codecs {

std::int32_t Codec::fltInfo(DispatchRecord* pDispatch) {
  const auto* record = dynamic_cast<INFODISPATCH*>(pDispatch);
  if (record == nullptr) return ToInt(ResultCode::ErrorFileFormat);
  return ToInt(XpmGetInfo(*record));
}

std::int32_t Codec::fltLoad(DispatchRecord* pDispatch) {
  const auto* record = dynamic_cast<LOADDISPATCH*>(pDispatch);
  if (record == nullptr) return ToInt(ResultCode::ErrorFileFormat);
  try {
    return ToInt(XpmLoad(*record));
  } catch (...) {
    // The loader's own guards have closed the stream and released its memory.
    return ToInt(ResultCode::ErrorFileFormat);
  }
}

std::int32_t Codec::fltSave(DispatchRecord* pDispatch) {
  auto* record = dynamic_cast<SAVEDISPATCH*>(pDispatch);
  if (record == nullptr) return ToInt(ResultCode::ErrorFileFormat);
  return ToInt(XpmSave(*record));
}

}  // namespace Quillon::Kernel::Codecs
