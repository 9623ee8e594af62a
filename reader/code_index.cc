// SPDX-License-Identifier: MIT
#include "reader/code_index.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "reader/code_table.h"

namespace Quillon::Xpm {
namespace {

constexpr std::uint32_t kQuote = 0x22;

}  // namespace

bool CodeIndex::Allocate(std::size_t length) noexcept {
  slots_.reset();
  length_ = 0;
  count_ = 0;
  if (!Covers(length)) return true;
  const std::size_t count = length == 1 ? kCodeIndexOneCharSlots : kCodeIndexBytes * kCodeIndexBytes;
  slots_.reset(new (std::nothrow) std::uint16_t[count]);
  if (!slots_) return false;
  length_ = length;
  count_ = count;
  return true;
}

void CodeIndex::Fill() noexcept {
  if (!slots_) return;
  std::uint16_t* const slots = slots_.get();
  static_assert(kCodeIndexNone == 0xFFFF);
  std::memset(slots, 0xFF, count_ * sizeof *slots);
  if (CodeTableHeads == nullptr) return;
  // Codes within reach sum to at most 127 a byte: for one character, only
  // the buckets below 128 can hold them.
  const std::size_t buckets =
      std::min(static_cast<std::size_t>(CodeTableBucketCount), length_ * (kCodeIndexBytes - 1) + 1);
  CodeEntry* const* const end = CodeTableHeads + buckets;
  for (CodeEntry* const* head = CodeTableHeads; head != end; ++head) {
    for (const CodeEntry* entry = *head; entry != nullptr; entry = entry->next) {
      // The stored code: up to its zero byte, each byte within reach.
      std::uint32_t bytes[kCodeMax] = {};
      std::size_t length = 0;
      bool reached = true;
      while (length < kCodeMax && entry->code[length] != '\0') {
        bytes[length] = static_cast<unsigned char>(entry->code[length]);
        reached = reached && bytes[length] < kCodeIndexBytes;
        ++length;
      }
      if (!reached || length > length_) continue;
      if (std::find(bytes, bytes + length, kQuote) != bytes + length) continue;
      // A chain holds its entries newest first, and all entries of one code
      // stand in one chain, so the first entry of a code met here is the one
      // CodeTableFind answers for it: a slot already set is left alone.
      // Each slot belongs to one stored code ("a" and "a\0" are one code).
      const std::uint16_t ordinal = entry->index;
      if (length_ == 1) {
        if (slots[bytes[0]] != kCodeIndexNone) continue;
        slots[bytes[0]] = ordinal;  // the empty code has slot 0
      } else if (slots[CodeIndexSlot(bytes[0], bytes[1])] != kCodeIndexNone) {
        continue;  // the empty code has slots (0, x), tested at (0, 0)
      } else if (length == 0) {
        // A zero first byte ends the code whatever the second is.
        for (std::uint32_t second = 0; second < kCodeIndexBytes; ++second) {
          if (second != kQuote) slots[CodeIndexSlot(0, second)] = ordinal;
        }
      } else {
        slots[CodeIndexSlot(bytes[0], bytes[1])] = ordinal;  // "a" is "a" and a zero
      }
    }
  }
}

}  // namespace Quillon::Xpm
