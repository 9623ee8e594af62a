// SPDX-License-Identifier: MIT
// A read stream that ends where a byte count says: over another stream, it
// reads as that one does up to `bound` bytes from the first, and then meets
// the end of data, noting that it was cut there. xpmconv's loads read
// through one, so that a load of an input that runs on without end (junk
// through a pipe) ends once no XPM file it would take can be that long.
//
// It hands on the other stream's read window as its own rather than copying
// the bytes, so the one-byte reads of a load cost what they did.
#pragma once

#include <cstdint>

#include "quillon-xpm/host/stream.h"

namespace Quillon::Tools {

using Quillon::Host::KernelStream;

class BoundedStream final : public KernelStream {
 public:
  // Takes `inner`, which it closes with StreamClose when it is closed;
  // `cut` is set when a read stops at the bound.
  BoundedStream(KernelStream* inner, std::uint64_t bound, bool* cut) noexcept
      : inner_(inner), bound_(bound), cut_(cut) {}
  BoundedStream(const BoundedStream&) = delete;
  BoundedStream& operator=(const BoundedStream&) = delete;
  ~BoundedStream() override;

  std::uint32_t ReadSlow(std::uint8_t* buffer, std::uint32_t count) override;
  std::uint32_t WriteSlow(const char*, std::uint32_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, Quillon::Kernel::Codecs::SeekOrigin origin) override;
  bool Finish() override;

 private:
  // Sets the next window: the inner stream's, as much of it as the bound
  // leaves. False at the end of data or at the bound.
  [[nodiscard]] bool Refill();

  KernelStream* inner_;
  const std::uint64_t bound_;
  bool* const cut_;
  std::uint64_t position_ = 0;  // of the window's end, from the first byte
  std::uint8_t byte_ = 0;       // the window after a refill of the inner one
};

}  // namespace Quillon::Tools
