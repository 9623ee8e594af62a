// The pixel-code table: maps the pixel codes of an XPM file's color lines to
// the ordinals of those lines. A chained hash table of 257 buckets keyed by the
// unsigned byte sum of the code; each chain holds its entries newest first, so
// a code defined twice is found in its later definition. There is one table
// per thread, created for one load and destroyed at its end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillon::Xpm {

// Longest pixel code a table entry holds.
inline constexpr std::size_t kCodeMax = 7;
inline constexpr std::int32_t kCodeTableBuckets = 257;

// One defined code. `code` is zero-terminated; any other byte may stand in it.
struct CodeEntry {
  char code[kCodeMax + 1] = {};
  std::uint8_t index = 0;
  CodeEntry* next = nullptr;
};

// The bucket of `text`: the sum of its bytes taken unsigned, modulo 257.
[[nodiscard]] inline std::int32_t CodeHash(const char* text) noexcept {
  std::int32_t sum = 0;
  for (; *text != '\0'; ++text) sum += static_cast<unsigned char>(*text);
  return sum % kCodeTableBuckets;
}

// 1 with an empty table of 257 buckets, 0 when its heads cannot be obtained.
// A table this thread still holds is destroyed first.
[[nodiscard]] std::int32_t CodeTableCreate() noexcept;

// Stores a copy of `entry` (its `next` ignored) in front of its bucket's
// chain, without looking for an existing entry of the same code. 1 on
// success; 0, with the table unchanged, when memory is short or no table
// exists.
[[nodiscard]] std::int32_t CodeTableInsert(const CodeEntry& entry) noexcept;

// The most recently inserted entry whose code equals `key`, or null. The
// entry stays valid until CodeTableDestroy.
[[nodiscard]] const CodeEntry* CodeTableFind(const char* key) noexcept;

// Releases every entry and the heads. Harmless when no table exists.
void CodeTableDestroy() noexcept;

}  // namespace Quillon::Xpm
