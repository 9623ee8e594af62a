// SPDX-License-Identifier: MIT
#include "writer/color_index.h"

#include <algorithm>
#include <bit>
#include <new>

namespace Quillon::Kernel::Codecs {

bool ColorIndex::Grow() {
  const std::size_t capacity = capacity_ == 0 ? kFirstCapacity : 2 * capacity_;
  if (capacity > kMaxCapacity) return false;
  std::unique_ptr<std::uint64_t[]> slots(new (std::nothrow) std::uint64_t[capacity]);
  if (!slots) return false;
  std::fill_n(slots.get(), capacity, kEmpty);
  std::unique_ptr<std::uint64_t[]> old = std::move(slots_);
  const std::size_t old_capacity = capacity_;
  slots_ = std::move(slots);
  capacity_ = capacity;
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  for (std::size_t i = 0; i < old_capacity; ++i) {
    if (old[i] != kEmpty) *Probe(static_cast<std::uint32_t>(old[i] >> 32)) = old[i];
  }
  return true;
}

bool ColorIndex::Remember(std::uint32_t key) {
  if (count_ == keys_room_) {
    const std::size_t room =
        keys_room_ == 0 ? kFirstCapacity / 2 : std::min<std::size_t>(2 * keys_room_, kMaxKeys);
    std::unique_ptr<std::uint32_t[]> keys(new (std::nothrow) std::uint32_t[room]);
    if (!keys) return false;
    std::copy_n(keys_.get(), count_, keys.get());
    keys_ = std::move(keys);
    keys_room_ = room;
  }
  keys_[count_] = key;
  return true;
}

}  // namespace Quillon::Kernel::Codecs
