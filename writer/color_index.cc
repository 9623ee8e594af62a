// SPDX-License-Identifier: MIT
#include "writer/color_index.h"

#include <algorithm>
#include <bit>
#include <new>

namespace Quillon::Kernel::Codecs {

bool ColorIndex::Grow() {
  // Doubling from 1024 keeps the capacity a power of two, which Probe's mask and shift rely on.
  const std::size_t capacity = capacity_ == 0 ? kFirstCapacity : 2 * capacity_;
  std::unique_ptr<std::uint64_t[]> slots(new (std::nothrow) std::uint64_t[capacity]);
  if (!slots) return false;
  std::fill_n(slots.get(), capacity, kEmpty);
  std::unique_ptr<std::uint64_t[]> old = std::move(slots_);
  const std::size_t old_capacity = capacity_;
  slots_ = std::move(slots);
  capacity_ = capacity;
  // For 1024 slots this is 64 - 10 = 54, leaving Probe the top ten bits, 0 to 1023.
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  for (std::size_t i = 0; i < old_capacity; ++i) {
    // Probe reads the new slots_, capacity_ and shift_, so they are set first. Copying the whole
    // slot keeps its value.
    if (old[i] != kEmpty) *Probe(static_cast<std::uint32_t>(old[i] >> 32)) = old[i];
  }
  return true;
}

// Writes at count_ without raising it; Add does that once this succeeds, so a failure leaves the
// key out.
bool ColorIndex::Remember(std::uint32_t key) {
  if (count_ == keys_room_) {
    const std::size_t room = keys_room_ == 0 ? kFirstCapacity / 2 : 2 * keys_room_;
    std::unique_ptr<std::uint32_t[]> keys(new (std::nothrow) std::uint32_t[room]);
    if (!keys) return false;
    std::copy_n(keys_.get(), count_, keys.get());
    keys_ = std::move(keys);
    keys_room_ = room;
  }
  keys_[count_] = key;
  return true;
}

bool ColorIndex::GoDirect() {
  // The list of keys holds all the hash table does.
  slots_.reset();
  capacity_ = 0;
  direct_.reset(new (std::nothrow) std::uint32_t[kMaxKeys]);
  if (!direct_) {
    keys_.reset();
    keys_room_ = 0;
    count_ = 0;
    // Otherwise Add would answer true for the last key, though it was dropped.
    last_key_ = kNoKey;
    failed_ = true;
    return false;
  }
  std::fill_n(direct_.get(), kMaxKeys, kNoValue);
  // Values restart as ordinals, so an earlier renumbering would be lost.
  for (std::uint32_t ordinal = 0; ordinal < count_; ++ordinal) direct_[keys_[ordinal]] = ordinal;
  keys_.reset();
  keys_room_ = 0;
  return true;
}

}  // namespace Quillon::Kernel::Codecs
