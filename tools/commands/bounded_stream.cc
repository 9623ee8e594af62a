// SPDX-License-Identifier: MIT
#include "tools/commands/bounded_stream.h"

#include <algorithm>

namespace Quillon::Tools {

BoundedStream::~BoundedStream() {
  if (inner_ != nullptr) (void)Quillon::Host::StreamClose(inner_);
}

bool BoundedStream::Refill() {
  if (position_ >= bound_) {
    *cut_ = true;
    return false;
  }
  if (inner_->read_next == inner_->read_limit) {
    // The inner stream's window is spent: one byte through it fills it
    // again, and is this window until the next refill.
    if (inner_->ReadSlow(&byte_, 1) != 1) return false;
    read_next = &byte_;
    read_limit = &byte_ + 1;
    ++position_;
    return true;
  }
  const auto available = static_cast<std::uint64_t>(inner_->read_limit - inner_->read_next);
  const std::uint64_t take = std::min(available, bound_ - position_);
  read_next = inner_->read_next;
  read_limit = inner_->read_next + take;
  inner_->read_next = read_limit;  // taken: this stream hands them out
  position_ += take;
  return true;
}

std::uint32_t BoundedStream::ReadSlow(std::uint8_t* buffer, std::uint32_t count) {
  return Quillon::Host::ReadThroughWindow(*this, buffer, count, [this] { return Refill(); });
}

std::int64_t BoundedStream::Seek(std::int64_t offset, Quillon::Kernel::Codecs::SeekOrigin origin) {
  // Every seek goes to a place from the start or the end: the window, in the
  // inner stream's old one or not, is dropped once the inner stream is
  // there. A seek that fails moves nothing.
  const std::int64_t at = Quillon::Host::StreamSeek(inner_, offset, origin);
  if (at < 0) return at;
  read_next = read_limit = nullptr;
  position_ = static_cast<std::uint64_t>(at);
  return at;
}

bool BoundedStream::Finish() {
  KernelStream* inner = inner_;
  inner_ = nullptr;
  return inner == nullptr || Quillon::Host::StreamClose(inner);
}

}  // namespace Quillon::Tools
