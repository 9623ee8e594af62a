// SPDX-License-Identifier: MIT
// The distinct colors of a true-color image and a value for each: keys are
// the colors as 0x00RRGGBB (or kTransparentKey), numbered in the order first
// added.
//
// Up to kDirectFrom keys they live in a hash table: open addressing with
// linear probing over slots that hold key and value together, kept at most
// half full, so that a lookup costs one multiply and about one cache line (a
// 1024 by 1024 photo of 500,000 colors takes 8 MiB of slots). Beyond that the
// index becomes a direct table of a value for every possible key, 64 MiB
// whatever the count: a hash table of all 16,777,216 colors would take
// 256 MiB of slots and a list of the keys by ordinal 64 MiB more, and the
// direct table needs neither (the keys in ordinal order are found by scanning
// it). At the change the hash table goes first, so the most the index ever
// holds is the direct table and the list of the keys so far, 72 MiB.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace Quillon::Kernel::Codecs {

class ColorIndex {
 public:
  // The key every transparent pixel shares, beside the 2^24 colors.
  static constexpr std::uint32_t kTransparentKey = 1u << 24;
  // The most keys there can be: every color and the transparent key.
  static constexpr std::uint32_t kMaxKeys = kTransparentKey + 1;
  // The count of keys at which the index becomes a direct table.
  static constexpr std::uint32_t kDirectFrom = 1u << 21;

  ColorIndex() = default;
  ColorIndex(const ColorIndex&) = delete;
  ColorIndex& operator=(const ColorIndex&) = delete;

  // Adds `key` (at most kTransparentKey) if it is new, with the value of its
  // ordinal (0 for the first key added). False when memory runs out, the key
  // not added; the index then takes no more keys.
  [[nodiscard]] bool Add(std::uint32_t key) {
    if (key == last_key_) return true;
    if (direct_) {
      std::uint32_t& value = direct_[key];
      if (value == kNoValue) value = count_++;
    } else {
      if (capacity_ == 0 && (failed_ || !Grow())) return false;
      std::uint64_t* slot = Probe(key);
      if (*slot == kEmpty) {
        if (count_ + 1 == kDirectFrom) return GoDirect() && Add(key);
        if (2 * (std::size_t{count_} + 1) > capacity_) {
          if (!Grow()) return false;
          slot = Probe(key);
        }
        if (!Remember(key)) return false;
        *slot = Pack(key, count_++);
      }
    }
    last_key_ = key;
    return true;
  }

  // The value of `key`, or false when the index lacks it.
  [[nodiscard]] bool Find(std::uint32_t key, std::uint32_t& value) const noexcept {
    if (direct_) {
      value = direct_[key];
      return value != kNoValue;
    }
    if (capacity_ == 0) return false;
    const std::uint64_t slot = *Probe(key);
    if (slot == kEmpty) return false;
    value = static_cast<std::uint32_t>(slot);
    return true;
  }

  [[nodiscard]] std::uint32_t Count() const noexcept { return count_; }

  enum class Walk : std::uint8_t { kDone, kStopped, kNoMemory };

  // Calls visit(key, ordinal) for every key in the order of the ordinals,
  // while it answers true (else kStopped). The values must still be the
  // ordinals. A direct table is scanned once for each kWalkKeys ordinals,
  // their keys gathered in a list of that size (kNoMemory when it cannot be
  // had).
  template <typename Visit>
  [[nodiscard]] Walk VisitInOrder(Visit visit) const {
    if (!direct_) {
      for (std::uint32_t ordinal = 0; ordinal < count_; ++ordinal) {
        if (!visit(keys_[ordinal], ordinal)) return Walk::kStopped;
      }
      return Walk::kDone;
    }
    const std::uint32_t room = std::min(count_, kWalkKeys);
    const std::unique_ptr<std::uint32_t[]> keys(new (std::nothrow) std::uint32_t[room]);
    if (!keys) return Walk::kNoMemory;
    for (std::uint32_t first = 0; first < count_; first += room) {
      const std::uint32_t n = std::min(room, count_ - first);
      for (std::uint32_t key = 0; key < kMaxKeys; ++key) {
        const std::uint32_t ordinal = direct_[key] - first;  // wraps below `first`
        if (ordinal < n) keys[ordinal] = key;
      }
      for (std::uint32_t k = 0; k < n; ++k) {
        if (!visit(keys[k], first + k)) return Walk::kStopped;
      }
    }
    return Walk::kDone;
  }

  // Replaces the value of every key by renumber(value), which must not
  // answer kNoValue (~0).
  template <typename Renumber>
  void RenumberValues(Renumber renumber) noexcept {
    if (direct_) {
      for (std::uint32_t key = 0; key < kMaxKeys; ++key) {
        if (direct_[key] != kNoValue) direct_[key] = renumber(direct_[key]);
      }
      return;
    }
    for (std::size_t i = 0; i < capacity_; ++i) {
      if (slots_[i] != kEmpty) {
        slots_[i] = Pack(static_cast<std::uint32_t>(slots_[i] >> 32),
                         renumber(static_cast<std::uint32_t>(slots_[i])));
      }
    }
  }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  static constexpr std::uint32_t kNoValue = ~std::uint32_t{0};
  static constexpr std::size_t kFirstCapacity = 1024;
  // Never a key: the cache of the last key added starts empty.
  static constexpr std::uint32_t kNoKey = ~std::uint32_t{0};
  // The keys VisitInOrder gathers from a direct table in one scan (4 MiB):
  // at most 17 scans of it for every color and the transparent key.
  static constexpr std::uint32_t kWalkKeys = 1u << 20;

  [[nodiscard]] static constexpr std::uint64_t Pack(std::uint32_t key,
                                                    std::uint32_t value) noexcept {
    return (std::uint64_t{key} << 32) | value;
  }

  // The slot that holds `key`, or the empty slot where it would go; there
  // must be a table. It is never full, so the probe ends.
  [[nodiscard]] std::uint64_t* Probe(std::uint32_t key) const noexcept {
    const std::size_t mask = capacity_ - 1;
    // Fibonacci hashing: the top bits of the key times 2^64 / phi, which
    // spread the neighbouring colors of a photo over the whole table.
    std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    for (;;) {
      std::uint64_t* slot = &slots_[at];
      if (*slot == kEmpty || static_cast<std::uint32_t>(*slot >> 32) == key) return slot;
      at = (at + 1) & mask;
    }
  }

  [[nodiscard]] bool Grow();
  [[nodiscard]] bool Remember(std::uint32_t key);
  // The hash table and the list of keys become the direct table. False when
  // memory runs out; the index is then left without keys and takes none.
  [[nodiscard]] bool GoDirect();

  std::unique_ptr<std::uint64_t[]> slots_;
  std::size_t capacity_ = 0;               // slots, a power of two
  unsigned shift_ = 64;                    // 64 - log2(capacity_)
  std::unique_ptr<std::uint32_t[]> keys_;  // by ordinal, while there is no direct table
  std::size_t keys_room_ = 0;
  std::unique_ptr<std::uint32_t[]> direct_;  // kMaxKeys values, kNoValue for a key not added
  std::uint32_t count_ = 0;
  std::uint32_t last_key_ = kNoKey;
  bool failed_ = false;  // GoDirect ran out of memory
};

}  // namespace Quillon::Kernel::Codecs
