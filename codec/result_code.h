// SPDX-License-Identifier: MIT
// Result codes of the codec's requests. A host's own code (a row callback's or
// SaveFileInit's value other than 1) travels through a ResultCode unchanged, so
// the enumeration holds any 32-bit value, not just the named ones.
#pragma once

#include <cstdint>
#include <string_view>

namespace Quillon::Kernel::Codecs {

enum class [[nodiscard]] ResultCode : std::int32_t {
  Success = 1,
  ErrorNoMemory = -1,
  ErrorFileRead = -7,
  ErrorFileWrite = -8,
  ErrorFileFormat = -9,
  ErrorInvalidHeader = -13,
  ErrorFileOpen = -14,
  ErrorUnsupportedImage = -27,
};

[[nodiscard]] constexpr std::int32_t ToInt(ResultCode code) noexcept {
  return static_cast<std::int32_t>(code);
}

[[nodiscard]] constexpr ResultCode FromInt(std::int32_t value) noexcept {
  return static_cast<ResultCode>(value);
}

// The name of a code, or an empty view for a host's own value.
[[nodiscard]] constexpr std::string_view ResultCodeName(std::int32_t value) noexcept {
  switch (static_cast<ResultCode>(value)) {
    case ResultCode::Success: return "Success";
    case ResultCode::ErrorNoMemory: return "ErrorNoMemory";
    case ResultCode::ErrorFileRead: return "ErrorFileRead";
    case ResultCode::ErrorFileWrite: return "ErrorFileWrite";
    case ResultCode::ErrorFileFormat: return "ErrorFileFormat";
    case ResultCode::ErrorInvalidHeader: return "ErrorInvalidHeader";
    case ResultCode::ErrorFileOpen: return "ErrorFileOpen";
    case ResultCode::ErrorUnsupportedImage: return "ErrorUnsupportedImage";
  }
  return {};
}

}  // namespace Quillon::Kernel::Codecs
