// SPDX-License-Identifier: MIT
#include "reader/byte_source.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Quillon::Kernel::Codecs {

void XpmReadBuffer::SizeHint(std::int64_t size) noexcept {
  if (capacity_ != 0 || size < 0) return;
  const auto wanted = static_cast<std::uint64_t>(size) + 1;  // the last Read gives nothing
  // A size of 100 wants 101 and gets 512; one past block_ leaves block_ as it was. clamp needs
  // block_ to be at least kLeastBlock.
  block_ = static_cast<std::size_t>(std::clamp<std::uint64_t>(wanted, kLeastBlock, block_));
}

void XpmReadBuffer::Allocate() {
  if (block_ <= kSmallBlock) {
    std::memset(small_, 0, block_);
    base_ = small_;
    capacity_ = block_;
    // next and limit still point at single_ here and must move to the new base_ before ReadMore
    // works out its room from limit.
    Discard();
    return;
  }
  storage_.reset(new (std::nothrow) std::uint8_t[block_]());
  if (storage_) {
    base_ = storage_.get();
    capacity_ = block_;
  } else {
    base_ = &single_;
    capacity_ = 1;
  }
  Discard();
}

bool XpmReadBuffer::ReadMore() {
  auto* const free = const_cast<std::uint8_t*>(limit);
  const std::size_t room = capacity_ - static_cast<std::size_t>(free - base_);
  const auto ask = static_cast<std::uint32_t>(
      std::min<std::size_t>(room, std::numeric_limits<std::uint32_t>::max()));
  const std::uint32_t got = read_(stream_, free, ask);
  // An answer above ask leaves limit unmoved, so it cannot pass the buffer's end.
  if (got == 0 || got > ask) return false;
  limit = free + got;
  return true;
}

bool XpmReadBuffer::Refill() {
  if (capacity_ == 0) Allocate();
  // Gives ReadMore the whole capacity to fill; a byte not yet taken would be lost.
  Discard();
  return ReadMore();
}

bool XpmReadBuffer::HoldMore(std::size_t count) {
  if (capacity_ == 0) Allocate();
  const auto held = static_cast<std::size_t>(limit - next);
  if (count > capacity_) {
    // A row longer than a block: room for it and a block more.
    const std::size_t capacity = count + block_;
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[capacity]());
    if (!grown) return false;
    if (held != 0) std::memcpy(grown.get(), next, held);
    // This frees any earlier heap block, which next may point into, so the copy comes first.
    storage_ = std::move(grown);
    base_ = storage_.get();
    capacity_ = capacity;
    next = base_;
    limit = next + held;
  } else if (static_cast<std::size_t>(next - base_) + count > capacity_) {
    // The held bytes to the front, so that the rest fits behind them.
    if (held != 0) std::memmove(base_, next, held);
    next = base_;
    limit = next + held;
  }
  // One Read may give fewer bytes than asked. Room cannot run out first: next - base_ + count is
  // by now at most capacity_.
  while (static_cast<std::size_t>(limit - next) < count) {
    if (!ReadMore()) return false;
  }
  return true;
}

}  // namespace Quillon::Kernel::Codecs
