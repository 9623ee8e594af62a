// SPDX-License-Identifier: MIT
// The reference host's streams. Every stream keeps a window of buffered bytes
// for reading and one of free space for writing, so that the one-byte Read and
// the small Write a codec issues are a pointer comparison and a copy; only
// when a window is exhausted does the stream's own virtual function run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

struct KernelStream {
  KernelStream() = default;
  KernelStream(const KernelStream&) = delete;
  KernelStream& operator=(const KernelStream&) = delete;
  virtual ~KernelStream() = default;

  // Refills the read window (or serves the request directly); returns the
  // bytes delivered, 0 at the end of data.
  virtual std::uint32_t ReadSlow(std::uint8_t* buffer, std::uint32_t count) = 0;
  // Called when `length` bytes do not fit the write window.
  virtual std::uint32_t WriteSlow(const char* text, std::uint32_t length) = 0;
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  // Writes out what is buffered and releases the stream's resources; false
  // when buffered data could not be written.
  virtual bool Finish() = 0;

  const std::uint8_t* read_next = nullptr;
  const std::uint8_t* read_limit = nullptr;
  char* write_next = nullptr;
  char* write_limit = nullptr;
};

}  // namespace Quillon::Kernel::Codecs

namespace Quillon::Host {

using Quillon::Kernel::Codecs::KernelCodecsRedirects;
using Quillon::Kernel::Codecs::KernelStream;

// The position `offset` bytes from `base` (0, or the data's size for a seek
// from its end), or -1 when that lies before byte 0 or beyond what the
// position type holds.
[[nodiscard]] inline std::int64_t SeekTarget(std::int64_t base, std::int64_t offset) noexcept {
  if (base < 0 || offset < -base || offset > std::numeric_limits<std::int64_t>::max() - base) {
    return -1;
  }
  return base + offset;
}

// What a stream's ReadSlow does when it keeps a read window: copies up to
// `count` bytes out of the window, calling `refill` whenever it runs dry;
// `refill` sets a new window, or answers false at the end of data.
template <typename Refill>
[[nodiscard]] std::uint32_t ReadThroughWindow(KernelStream& stream, std::uint8_t* buffer,
                                              std::uint32_t count, Refill refill) {
  std::uint32_t delivered = 0;
  while (delivered < count) {
    if (stream.read_next == stream.read_limit && !refill()) break;
    const auto available = static_cast<std::size_t>(stream.read_limit - stream.read_next);
    const std::size_t take = std::min<std::size_t>(available, count - delivered);
    std::memcpy(buffer + delivered, stream.read_next, take);
    stream.read_next += take;
    delivered += static_cast<std::uint32_t>(take);
  }
  return delivered;
}

// What a stream over a descriptor does after a read or write on `fd` failed
// with EAGAIN (a descriptor in non-blocking mode, a pipe whose other end is
// slower): waits (poll) until `fd` is ready for `events` (POLLIN, POLLOUT)
// and answers true, to try again. False for any other error, errno then
// saying which.
[[nodiscard]] bool WaitUntilReady(int fd, short events) noexcept;

// Out of line on purpose: keeping the window-exhausted paths out of
// StreamRead and StreamWrite lets those compile to a handful of instructions
// with no stack frame.
std::uint32_t StreamReadSlow(KernelStream* stream, std::uint8_t* buffer, std::uint32_t count);
std::uint32_t StreamWriteSlow(KernelStream* stream, const char* text, std::uint32_t length);

// The stream operations every reference stream shares; the redirects hold
// these, each with its own Open.
inline std::uint32_t StreamRead(KernelStream* stream, std::uint8_t* buffer, std::uint32_t count) {
  if (count == 1 && stream->read_next != stream->read_limit) [[likely]] {
    *buffer = *stream->read_next++;
    return 1;
  }
  return StreamReadSlow(stream, buffer, count);
}

// A codec writes pieces of a few bytes (one pixel's code: 1, 2, 4, 6 or 8);
// while at least eight bytes of the window are free, those are copied as two
// fixed-size moves that overlap when the length is not a power of two (4 and
// 4 bytes for 6, say): a couple of predictable branches rather than a jump
// through a table on the length. Everything else takes StreamWriteSlow.
inline std::uint32_t StreamWrite(KernelStream* stream, const char* text, std::uint32_t length) {
  char* next = stream->write_next;
  if (length > 8 || stream->write_limit - next < 8) [[unlikely]] {
    return StreamWriteSlow(stream, text, length);
  }
  if (length >= 4) {
    std::memcpy(next, text, 4);
    std::memcpy(next + length - 4, text + length - 4, 4);
  } else if (length >= 2) {
    std::memcpy(next, text, 2);
    std::memcpy(next + length - 2, text + length - 2, 2);
  } else if (length == 1) {
    *next = *text;
  }
  stream->write_next = next + length;
  return length;
}

std::int64_t StreamSeek(KernelStream* stream, std::int64_t offset,
                        Quillon::Kernel::Codecs::SeekOrigin origin);
bool StreamClose(KernelStream* stream);

// Owns a stream and closes it with StreamClose.
struct StreamCloser {
  void operator()(KernelStream* stream) const { (void)StreamClose(stream); }
};
using StreamPtr = std::unique_ptr<KernelStream, StreamCloser>;

}  // namespace Quillon::Host
