// SPDX-License-Identifier: MIT
// Where the reader takes its bytes from. Every reading function is written
// once, as a template on its source, and built for two:
//
//   XpmByteReads   one host Read of one byte per byte, the way every host
//                  serves (the default);
//   XpmBlockReads  the request's own XpmReadBuffer, which asks the host's Read
//                  for whole blocks, for a host that serves any count
//                  (XpmOptionBlockReads).
//
// Both are a couple of pointers passed by value, so the per-byte source
// costs what the host's Read and stream in two registers cost, and the
// reader's rules (strings, comments, the one-byte lookahead) stay the same
// for both: the reader's thread-local state is the same for either source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

// One byte per host Read.
struct XpmByteReads {
  static constexpr bool kBlocks = false;

  Interfaces::KernelInterfaceRead read;
  KernelStream* stream;

  // The next byte of the stream into `byte`; false at the end of data (a
  // Read that does not deliver exactly one byte).
  [[nodiscard]] bool Take(std::uint8_t& byte) const { return read(stream, &byte, 1) == 1; }
  // The source the reader's slower paths take: this one.
  [[nodiscard]] XpmByteReads Reader() const noexcept { return *this; }
};

// The request's buffer of the stream's bytes. Bytes [next, limit) are read
// from the host and not yet taken; the stream stands at limit. A Read that
// delivers nothing, or answers more than it was asked for, is the end of
// data, as a per-byte Read that does not deliver exactly one byte is; the end
// is not remembered, so the next refill asks again, as the per-byte reader
// does. The memory comes with the first refill, zeroed, so that a host whose
// Read claims bytes it did not write gives zeros rather than garbage: a
// block of kSmallBlock inside this object, a larger one from the heap; when
// the heap has none, the buffer is one byte of its own and the request reads
// one byte a Read, to the same result.
class XpmReadBuffer {
 public:
  // The blocks asked of the host's Read while no row needs more: a load's
  // at most, and the least it and the information request take.
  static constexpr std::size_t kLoadBlock = 64 * 1024;
  static constexpr std::size_t kSmallBlock = 4 * 1024;
  static constexpr std::size_t kLeastBlock = 512;

  XpmReadBuffer(Interfaces::KernelInterfaceRead read, KernelStream* stream,
                std::size_t block) noexcept
      : read_(read), stream_(stream), block_(block) {}
  XpmReadBuffer(const XpmReadBuffer&) = delete;
  XpmReadBuffer& operator=(const XpmReadBuffer&) = delete;

  // A Seek to the end answered `size`: a smaller file gets a block of its
  // size and one byte more (never below kLeastBlock), so that one Read takes
  // it and the next meets its end. Only before the first refill.
  void SizeHint(std::int64_t size) noexcept;

  // Reads the next block when every byte read has been taken; false at the
  // end of data.
  [[nodiscard, gnu::noinline]] bool Refill();

  // Makes `count` bytes at least lie in [next, limit), growing the buffer
  // when it is smaller; false when the data ends first or memory is short
  // (what was read stays there to be taken).
  [[nodiscard]] bool Hold(std::size_t count) {
    return static_cast<std::size_t>(limit - next) >= count || HoldMore(count);
  }

  // The host moved the stream (a Seek that answered a position): what was
  // read ahead is not the stream's any more.
  void Discard() noexcept { next = limit = base_; }

  const std::uint8_t* next = &single_;
  const std::uint8_t* limit = &single_;

 private:
  [[nodiscard]] bool HoldMore(std::size_t count);
  void Allocate();
  // Reads into [limit, end of the buffer) once; false when the Read gave
  // nothing (or claimed more than asked).
  [[nodiscard]] bool ReadMore();

  Interfaces::KernelInterfaceRead read_;
  KernelStream* stream_;
  std::size_t block_;
  std::unique_ptr<std::uint8_t[]> storage_;
  // A block of up to kSmallBlock, the information request's and a small
  // file's, needs no memory from the heap.
  std::uint8_t small_[kSmallBlock];
  std::uint8_t single_ = 0;
  std::uint8_t* base_ = &single_;
  std::size_t capacity_ = 0;  // 0 until the first refill
};

// The request's buffer as a source.
struct XpmBlockReads {
  static constexpr bool kBlocks = true;

  XpmReadBuffer* buffer;

  [[nodiscard]] bool Take(std::uint8_t& byte) const {
    if (buffer->next == buffer->limit && !buffer->Refill()) [[unlikely]] {
      return false;
    }
    byte = *buffer->next++;
    return true;
  }
  [[nodiscard]] XpmBlockReads Reader() const noexcept { return *this; }
};

// A run of bytes of the buffer that is known to hold all a loop will take:
// the pixels of a row, taken with no test of the buffer's end. The position
// lives here, in a register, until Reader() hands it back to the buffer.
struct XpmHeldRun {
  const std::uint8_t* at;
  XpmReadBuffer* buffer;

  [[nodiscard]] bool Take(std::uint8_t& byte) noexcept {
    byte = *at++;
    return true;
  }
  // Gives the position back to the buffer; the source to read on from.
  [[nodiscard]] XpmBlockReads Reader() const noexcept {
    buffer->next = at;
    return XpmBlockReads{buffer};
  }
};

// Seeks the stream through the request's redirects, as every load and probe
// does before it reads. With blocks, a Seek that answers a position moves the
// stream, so the bytes read ahead are dropped; one that answers a negative
// value failed and left the stream where it stood, so reading goes on from
// the buffer, as it would from the stream.
// The Seek's answer.
template <typename Source>
std::int64_t XpmSeek(const DUMMYDISPATCH& dispatch, KernelStream* stream, SeekOrigin origin,
                     Source source) {
  const std::int64_t at = dispatch.pRedirects->Seek(stream, 0, origin);
  if constexpr (Source::kBlocks) {
    if (at >= 0) source.buffer->Discard();
  }
  return at;
}

}  // namespace Quillon::Kernel::Codecs
