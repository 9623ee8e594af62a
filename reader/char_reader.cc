// SPDX-License-Identifier: MIT
#include "reader/char_reader.h"

namespace Quillon::Kernel::Codecs {

// XpmInString: 1 inside a string literal; XpmPushback: a byte read ahead, or
// kNoPushback. Initial-exec: see char_reader.h.
[[gnu::tls_model("initial-exec")]] thread_local constinit std::int32_t XpmInString = 0;
[[gnu::tls_model("initial-exec")]] thread_local constinit std::int32_t XpmPushback = kNoPushback;

namespace {

constexpr std::int32_t kSlash = 0x2F;
constexpr std::int32_t kAsterisk = 0x2A;

// Consumes a comment whose opening slash and asterisk have been read. The byte
// right after the opening asterisk only serves as the predecessor of the next
// one, so "/*/" does not close the comment while "/**/" does.
template <typename Source>
[[nodiscard]] bool SkipComment(Source source) {
  std::int32_t previous = XpmReadRawByte(source);
  if (previous == kEndOfData) return false;
  for (;;) {
    const std::int32_t byte = XpmReadRawByte(source);
    if (byte == kEndOfData) return false;
    if (previous == kAsterisk && byte == kSlash) return true;
    previous = byte;
  }
}

}  // namespace

template <typename Source>
std::int32_t XpmReadCharFrom(Source source, std::int32_t byte) {
  for (;;) {
    if (byte == kQuote) {
      XpmInString ^= 1;
      return byte;
    }
    if (XpmInString != 0 || byte != kSlash) return byte;

    const std::int32_t lookahead = XpmReadRawByte(source);
    if (lookahead == kEndOfData) return kEndOfData;
    if (lookahead != kAsterisk) {
      XpmPushback = lookahead;
      return kSlash;
    }
    if (!SkipComment(source)) return kEndOfData;

    // The comment counts as absent: the byte after it gets the full treatment.
    byte = XpmReadRawByte(source);
    if (byte == kEndOfData) return kEndOfData;
  }
}

template std::int32_t XpmReadCharFrom(XpmByteReads source, std::int32_t byte);
template std::int32_t XpmReadCharFrom(XpmBlockReads source, std::int32_t byte);

}  // namespace Quillon::Kernel::Codecs
