#include "reader/char_reader.h"

namespace Quillon::Kernel::Codecs {
namespace {

constexpr std::int32_t kNoPushback = -2;
constexpr std::int32_t kQuote = 0x22;
constexpr std::int32_t kSlash = 0x2F;
constexpr std::int32_t kAsterisk = 0x2A;

// The reader's state lives per thread: requests on different threads do not
// share it, while on one thread it carries over from call to call.
thread_local std::int32_t XpmInString = 0;
thread_local std::int32_t XpmPushback = kNoPushback;

// Consumes a comment whose opening slash and asterisk have been read. The byte
// right after the opening asterisk only serves as the predecessor of the next
// one, so "/*/" does not close the comment while "/**/" does.
[[nodiscard]] bool SkipComment(const DUMMYDISPATCH& dispatch, KernelStream* stream) {
  std::int32_t previous = XpmReadRawByte(dispatch, stream);
  if (previous == kEndOfData) return false;
  for (;;) {
    const std::int32_t byte = XpmReadRawByte(dispatch, stream);
    if (byte == kEndOfData) return false;
    if (previous == kAsterisk && byte == kSlash) return true;
    previous = byte;
  }
}

}  // namespace

std::int32_t XpmReadChar(const DUMMYDISPATCH& dispatch, KernelStream* stream) {
  for (;;) {
    std::int32_t byte = XpmPushback;
    if (byte != kNoPushback) {
      XpmPushback = kNoPushback;
    } else {
      byte = XpmReadRawByte(dispatch, stream);
      if (byte == kEndOfData) return kEndOfData;
    }
    if (byte == kQuote) {
      XpmInString ^= 1;
      return byte;
    }
    if (XpmInString != 0 || byte != kSlash) return byte;

    const std::int32_t lookahead = XpmReadRawByte(dispatch, stream);
    if (lookahead == kEndOfData) return kEndOfData;
    if (lookahead != kAsterisk) {
      XpmPushback = lookahead;
      return kSlash;
    }
    if (!SkipComment(dispatch, stream)) return kEndOfData;
    // The comment counts as absent: the byte after it gets the full treatment.
  }
}

void XpmResetReader() noexcept {
  XpmInString = 0;
  XpmPushback = kNoPushback;
}

}  // namespace Quillon::Kernel::Codecs
