// SPDX-License-Identifier: MIT
#include "tools/quantize/color_histogram.h"

#include <bit>
#include <limits>
#include <new>

namespace Quillon::Tools {
namespace {

// Tables of 2^8 to 2^20 slots, each filled to three quarters at most.
constexpr int kFirstSlotBits = 8;
constexpr int kLastSlotBits = 20;

// Alpha is left out, so a packed color is at most 0xFFFFFF and adding 1 to make a key neither
// wraps nor gives 0.
[[nodiscard]] constexpr std::uint32_t Pack(Rgba c) noexcept {
  return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | std::uint32_t{c.blue};
}

[[nodiscard]] constexpr Rgba Unpack(std::uint32_t packed) noexcept {
  return Rgba{static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 8),
              static_cast<std::uint8_t>(packed), 255};
}

// Compares `more` with the room left before adding, so the sum stops at the maximum instead of
// wrapping to a small count.
void AddCount(std::uint32_t& count, std::uint32_t more) noexcept {
  count = more > std::numeric_limits<std::uint32_t>::max() - count
              ? std::numeric_limits<std::uint32_t>::max()
              : count + more;
}

}  // namespace

// With dropped_ at 2, `kept` is 0xFC: 0x050607 masks to 0x040404 and its key is 0x040405. The
// added 1 keeps black apart from an empty slot, whose key is 0.
std::uint32_t ColorHistogram::KeyOf(std::uint32_t packed) const noexcept {
  const std::uint32_t kept = (0xFFu << dropped_) & 0xFFu;
  return (packed & (kept << 16 | kept << 8 | kept)) + 1;
}

// Linear probing: returns the slot holding `key`, or the empty slot where it belongs, so callers
// test for key 0. It ends because the fill limit leaves empty slots.
ColorHistogram::Slot& ColorHistogram::Find(std::vector<Slot>& slots,
                                           std::uint32_t key) const noexcept {
  const std::size_t mask = slots.size() - 1;
  // The top bits of the 32-bit product pick the slot: 256 slots shift by 24, giving 0 to 255. The
  // size must be a power of two above 1.
  std::size_t i = (key * 2654435761u) >> (32 - std::countr_zero(slots.size()));
  while (slots[i].key != 0 && slots[i].key != key) i = (i + 1) & mask;
  return slots[i];
}

bool ColorHistogram::Rebuild(std::size_t slots) {
  // Filled on the side, so a failed allocation leaves slots_ and used_ as they were.
  std::vector<Slot> table;
  try {
    table.resize(slots);
  } catch (const std::bad_alloc&) {
    return false;
  }
  used_ = 0;
  for (const Slot& old : slots_) {
    if (old.key == 0) continue;
    // The old key less 1 is a color already masked. Since dropped_ only grows, masking it again
    // gives the same key as masking the full color.
    Slot& slot = Find(table, KeyOf(old.key - 1));
    if (slot.key == 0) {
      slot = Slot{KeyOf(old.key - 1), 0, old.color};
      ++used_;
    }
    AddCount(slot.count, old.count);
  }
  slots_ = std::move(table);
  // last_slot_ pointed into the old table. No color has key 0, so the next Add has to probe again.
  last_key_ = 0;
  return true;
}

bool ColorHistogram::Add(Rgba c) {
  const std::uint32_t packed = Pack(c);
  std::uint32_t key = KeyOf(packed);
  if (key == last_key_) {
    AddCount(slots_[last_slot_].count, 1);
    return true;
  }
  if (slots_.empty() && !Rebuild(std::size_t{1} << kFirstSlotBits)) return false;
  Slot* slot = &Find(slots_, key);
  // A new color in a full table: a larger table, or one more bit dropped
  // (which merges entries, at the last bit all of them into one).
  while (slot->key == 0 && (used_ + 1) * 4 > slots_.size() * 3) {
    // 256 slots hold 192 entries: for the 193rd, 193 * 4 = 772 exceeds 768 and the table doubles.
    if (slots_.size() < (std::size_t{1} << kLastSlotBits)) {
      if (!Rebuild(slots_.size() * 2)) return false;
    } else {
      ++dropped_;
      if (!Rebuild(slots_.size())) return false;
      // The key was made with fewer bits dropped. Under the new mask the color may find an entry
      // it can share.
      key = KeyOf(packed);
    }
    slot = &Find(slots_, key);
  }
  if (slot->key == 0) {
    *slot = Slot{key, 0, packed};
    ++used_;
  }
  AddCount(slot->count, 1);
  last_key_ = key;
  last_slot_ = static_cast<std::size_t>(slot - slots_.data());
  return true;
}

std::vector<ColorHistogram::Entry> ColorHistogram::Entries() const {
  std::vector<Entry> entries;
  entries.reserve(used_);
  for (const Slot& slot : slots_) {
    if (slot.key != 0) entries.push_back(Entry{Unpack(slot.color), slot.count});
  }
  return entries;
}

}  // namespace Quillon::Tools
