// SPDX-License-Identifier: MIT
#include "quillon-xpm/host/stream.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace Quillon::Host {

using Quillon::Kernel::Codecs::SeekOrigin;

std::uint32_t StreamReadSlow(KernelStream* stream, std::uint8_t* buffer, std::uint32_t count) {
  return stream->ReadSlow(buffer, count);
}

std::uint32_t StreamWriteSlow(KernelStream* stream, const char* text, std::uint32_t length) {
  const auto room = static_cast<std::size_t>(stream->write_limit - stream->write_next);
  // A piece that does not fit goes to WriteSlow whole; it is never split across the window's end.
  if (length > room) return stream->WriteSlow(text, length);
  // A stream without a write window has null pointers here, and memcpy must not be given null even
  // for zero bytes.
  if (length != 0) std::memcpy(stream->write_next, text, length);
  stream->write_next += length;
  return length;
}

std::int64_t StreamSeek(KernelStream* stream, std::int64_t offset, SeekOrigin origin) {
  return stream->Seek(offset, origin);
}

bool WaitUntilReady(int fd, short events) noexcept {
  // Reads the errno of the failed call, so the caller must make no other call in between.
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd ready{fd, events, 0};
  // An interrupted wait also answers true, since the caller simply tries again.
  return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
}

bool StreamClose(KernelStream* stream) {
  const bool ok = stream->Finish();
  delete stream;
  return ok;
}

}  // namespace Quillon::Host
