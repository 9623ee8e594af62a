// The character reader: the stream's bytes as the XPM format sees them. An
// XPM file is C source, so comments outside string literals are dropped; the
// reader tracks whether it stands inside a string literal and keeps one byte
// of lookahead. It skips no blanks and no line breaks.
#pragma once

#include <cstdint>

#include "host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

// XpmReadChar's answer when no further character can be read. It never stands
// for a byte: callers hold the result in a signed integer.
inline constexpr std::int32_t kEndOfData = -1;

// The next character, 0 to 255, or kEndOfData. Reads the stream one byte per
// host Read.
[[nodiscard]] std::int32_t XpmReadChar(const DUMMYDISPATCH& dispatch, KernelStream* stream);

// Outside any string literal, nothing pushed back. Every probe and load calls
// it before its first XpmReadChar.
void XpmResetReader() noexcept;

// One raw byte through the host's Read, or kEndOfData.
[[nodiscard]] inline std::int32_t XpmReadRawByte(const DUMMYDISPATCH& dispatch,
                                                 KernelStream* stream) {
  std::uint8_t byte = 0;
  return dispatch.pRedirects->Read(stream, &byte, 1) == 1 ? byte : kEndOfData;
}

}  // namespace Quillon::Kernel::Codecs
