// SPDX-License-Identifier: MIT
// The character reader: the stream's bytes as the XPM format sees them. An
// XPM file is C source, so comments outside string literals are dropped; the
// reader tracks whether it stands inside a string literal and keeps one byte
// of lookahead. It skips no blanks and no line breaks.
//
// XpmReadChar is inline: most bytes of a file are ordinary characters inside
// or outside a string, and for those a call costs one host Read and two
// comparisons; a quote (two of every line) only flips the string state.
// Slashes and a pending lookahead byte take the out-of-line path.
#pragma once

#include <cstdint>

#include "quillon-xpm/host/quillon_kernel.h"
#include "reader/byte_source.h"

namespace Quillon::Kernel::Codecs {

// XpmReadChar's answer when no further character can be read. It never stands
// for a byte: callers hold the result in a signed integer.
inline constexpr std::int32_t kEndOfData = -1;
inline constexpr std::int32_t kNoPushback = -2;

// The double quote, which opens and closes a string literal.
inline constexpr std::int32_t kQuote = 0x22;

// A blank between the words of a string or the tokens outside one.
[[nodiscard]] constexpr bool XpmIsBlank(std::int32_t c) noexcept { return c == ' ' || c == '\t'; }

// The reader's state, one per thread: requests on different threads do not
// share it, while on one thread it carries over from call to call.
// XpmReadChar, XpmSkipPastQuote and XpmResetReader change it, and so do the
// readers that take a string's bytes straight (the row decoder, the color
// lines) when they leave the string, as XpmReadChar would have.
//
// In a shared module the default model for thread-local variables reaches
// them through a call into the dynamic loader (__tls_get_addr) at every use,
// and XpmReadChar uses them for every byte of the values line, the color
// lines and the rows' ends. Two measures keep that off the per-byte path:
// the row decoder, which reads almost every byte of a file, holds what it
// needs in locals for a whole row and touches this state only when it
// leaves a string; and the state uses the initial-exec model, a fixed
// offset from the thread pointer, with no call. Initial-exec is valid for a
// module loaded with dlopen as long as its thread-local data fits the space
// the C library sets aside for such modules (glibc keeps at least 512 bytes):
// this module has four variables, 20 bytes in all. Linked into a program, the
// linker turns the accesses into plain offsets whatever the model.
[[gnu::tls_model("initial-exec")]] extern thread_local constinit std::int32_t XpmInString;
[[gnu::tls_model("initial-exec")]] extern thread_local constinit std::int32_t XpmPushback;

using Interfaces::KernelInterfaceRead;

// One raw byte from `source` (byte_source.h), or kEndOfData.
template <typename Source>
[[nodiscard]] inline std::int32_t XpmReadRawByte(Source source) {
  std::uint8_t byte = 0;
  return source.Take(byte) ? byte : kEndOfData;
}

// The rest of XpmReadChar for `byte` (a slash, or the pushed-back byte just
// taken out of its slot, which may be a quote). Built for both sources in
// char_reader.cc.
template <typename Source>
[[nodiscard]] std::int32_t XpmReadCharFrom(Source source, std::int32_t byte);

// The next character, 0 to 255, or kEndOfData, read from `source`.
template <typename Source>
[[nodiscard]] inline std::int32_t XpmReadChar(Source source) {
  if (XpmPushback != kNoPushback) {
    const std::int32_t byte = XpmPushback;
    XpmPushback = kNoPushback;
    return XpmReadCharFrom(source, byte);
  }
  std::uint8_t byte = 0;
  if (!source.Take(byte)) return kEndOfData;
  if (byte == kQuote) {
    XpmInString ^= 1;
    return byte;
  }
  if (byte != 0x2F || XpmInString != 0) return byte;
  return XpmReadCharFrom(source, byte);
}

// The next character, 0 to 255, or kEndOfData. Reads the stream one byte per
// host Read.
[[nodiscard]] inline std::int32_t XpmReadChar(const DUMMYDISPATCH& dispatch, KernelStream* stream) {
  return XpmReadChar(XpmByteReads{dispatch.pRedirects->Read, stream});
}

// Reads characters through the next quote; false when the data ends first.
// Between the strings of a file with nothing pushed back (where every line
// and row starts) the bytes are taken as read up to the quote, and only a
// slash, which may open a comment, sends the rest through XpmReadChar.
//
// With blocks, the bytes up to the quote or slash are looked for in the
// buffer itself, a block at a time.
template <typename Source>
[[nodiscard]] inline bool XpmSkipPastQuote(Source source) {
  if (XpmInString == 0 && XpmPushback == kNoPushback) {
    std::uint8_t byte = 0;
    if constexpr (Source::kBlocks) {
      XpmReadBuffer& buffer = *source.buffer;
      for (;;) {
        const std::uint8_t* at = buffer.next;
        const std::uint8_t* const end = buffer.limit;
        while (at != end && *at != kQuote && *at != 0x2F) ++at;
        if (at != end) {
          byte = *at;
          buffer.next = at + 1;
          break;
        }
        buffer.next = end;
        if (!buffer.Refill()) return false;
      }
      if (byte == kQuote) {
        XpmInString = 1;
        return true;
      }
    } else {
      for (;;) {
        if (!source.Take(byte)) return false;
        if (byte == kQuote) {
          XpmInString = 1;
          return true;
        }
        if (byte == 0x2F) break;
      }
    }
    const std::int32_t c = XpmReadCharFrom(source, byte);
    if (c == kQuote) return true;
    if (c == kEndOfData) return false;
  }
  for (;;) {
    const std::int32_t c = XpmReadChar(source);
    if (c == kQuote) return true;
    if (c == kEndOfData) return false;
  }
}

// The rest of a row string after its pixels: extra characters and the
// closing quote, straight through while the reader stands inside the string.
// The end of data here is no error (the last row may end the file).
template <typename Source>
inline void XpmSkipRestOfString(Source source) {
  if (XpmInString == 1 && XpmPushback == kNoPushback) {
    if constexpr (Source::kBlocks) {
      XpmReadBuffer& buffer = *source.buffer;
      for (;;) {
        const std::uint8_t* at = buffer.next;
        const std::uint8_t* const end = buffer.limit;
        while (at != end && *at != kQuote) ++at;
        if (at != end) {
          buffer.next = at + 1;
          XpmInString = 0;
          return;
        }
        buffer.next = end;
        if (!buffer.Refill()) return;
      }
    }
    std::uint8_t byte = 0;
    while (source.Take(byte)) {
      if (byte == kQuote) {
        XpmInString = 0;
        return;
      }
    }
    return;
  }
  std::int32_t c = XpmReadChar(source);
  while (c != kQuote && c != kEndOfData) c = XpmReadChar(source);
}

// Outside any string literal, nothing pushed back. Every probe and load calls
// it before its first XpmReadChar.
inline void XpmResetReader() noexcept {
  XpmInString = 0;
  XpmPushback = kNoPushback;
}

}  // namespace Quillon::Kernel::Codecs
