// SPDX-License-Identifier: MIT
// The distinct colors of a true-color image and a value for each: a hash
// table keyed by the color as 0x00RRGGBB (or kTransparentKey), numbered in the
// order first added. Open addressing with linear probing over slots that hold
// key and value together, kept at most half full, so that a lookup costs one
// multiply and, at any color count, about one cache line: a 1024 by 1024
// photo of 500,000 colors takes 8 MiB of slots, all 16,777,216 colors and
// the transparent key 256 MiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Quillon::Kernel::Codecs {

class ColorIndex {
 public:
  // The key every transparent pixel shares, beside the 2^24 colors.
  static constexpr std::uint32_t kTransparentKey = 1u << 24;
  // The most keys there can be: every color and the transparent key.
  static constexpr std::uint32_t kMaxKeys = kTransparentKey + 1;

  ColorIndex() = default;
  ColorIndex(const ColorIndex&) = delete;
  ColorIndex& operator=(const ColorIndex&) = delete;

  // Adds `key` (at most kTransparentKey) if it is new, with the value of its
  // ordinal (0 for the first key added). False when memory runs out, the key
  // not added.
  [[nodiscard]] bool Add(std::uint32_t key) {
    if (key == last_key_) return true;
    if (capacity_ == 0 && !Grow()) return false;
    std::uint64_t* slot = Probe(key);
    if (*slot == kEmpty) {
      if (2 * (std::size_t{count_} + 1) > capacity_ && capacity_ < kMaxCapacity) {
        if (!Grow()) return false;
        slot = Probe(key);
      }
      if (!Remember(key)) return false;
      *slot = Pack(key, count_++);
    }
    last_key_ = key;
    return true;
  }

  // The value of `key`, or false when the index lacks it.
  [[nodiscard]] bool Find(std::uint32_t key, std::uint32_t& value) const noexcept {
    if (capacity_ == 0) return false;
    const std::uint64_t slot = *Probe(key);
    if (slot == kEmpty) return false;
    value = static_cast<std::uint32_t>(slot);
    return true;
  }

  // Changes the value of a key the index holds.
  void SetValue(std::uint32_t key, std::uint32_t value) noexcept {
    if (capacity_ == 0) return;
    std::uint64_t* slot = Probe(key);
    if (*slot != kEmpty) *slot = Pack(key, value);
  }

  [[nodiscard]] std::uint32_t Count() const noexcept { return count_; }
  // The key of ordinal `ordinal` (below Count()).
  [[nodiscard]] std::uint32_t KeyAt(std::uint32_t ordinal) const noexcept { return keys_[ordinal]; }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  static constexpr std::size_t kFirstCapacity = 1024;
  // The table stops growing here, a hair over half full at kMaxKeys keys.
  static constexpr std::size_t kMaxCapacity = std::size_t{2} * kTransparentKey;
  // Never a key: the cache of the last key added starts empty.
  static constexpr std::uint32_t kNoKey = ~std::uint32_t{0};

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

  std::unique_ptr<std::uint64_t[]> slots_;
  std::size_t capacity_ = 0;               // slots, a power of two
  unsigned shift_ = 64;                    // 64 - log2(capacity_)
  std::unique_ptr<std::uint32_t[]> keys_;  // by ordinal
  std::size_t keys_room_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t last_key_ = kNoKey;
};

}  // namespace Quillon::Kernel::Codecs
