// SPDX-License-Identifier: MIT
// The pixel-code table: maps the pixel codes of an XPM file's color lines to
// the ordinals of those lines. A chained hash table of 257 buckets keyed by the
// unsigned byte sum of the code; each chain holds its entries newest first, so
// a code defined twice is found in its later definition. There is one table
// per thread, created for one load and destroyed at its end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The thread's table: CodeTableBucketCount heads of chains, or null when no
// table exists. Only the functions below change them.
// Initial-exec, like the character reader's state (char_reader.h): no call
// into the dynamic loader when the codec is a shared module.
[[gnu::tls_model("initial-exec")]] extern thread_local constinit std::int32_t CodeTableBucketCount;
[[gnu::tls_model("initial-exec")]] extern thread_local constinit CodeEntry** CodeTableHeads;

// Byte `byte` of a code at `position` in the code's field read as one word
// (the layout CodeWord gives).
[[nodiscard]] constexpr std::uint64_t CodeWordByte(std::size_t position,
                                                   std::uint8_t byte) noexcept {
  const unsigned shift = std::endian::native == std::endian::little
                             ? static_cast<unsigned>(8 * position)
                             : static_cast<unsigned>(56 - 8 * position);
  return std::uint64_t{byte} << shift;
}

// A code as a reader builds it while it reads the characters: the code's
// field (its bytes, zero-padded to eight) as one word, and its byte sum.
// `Add` takes the characters in order; a code must hold no zero byte.
struct CodeKey {
  std::uint64_t word = 0;
  std::int32_t sum = 0;

  void Add(std::size_t position, std::uint8_t byte) noexcept {
    word |= CodeWordByte(position, byte);
    sum += byte;
  }
};

// The eight bytes of a code field as one word, laid out as CodeKey builds it.
[[nodiscard]] inline std::uint64_t CodeWord(const char (&code)[kCodeMax + 1]) noexcept {
  static_assert(sizeof(std::uint64_t) == kCodeMax + 1);
  std::uint64_t word = 0;
  std::memcpy(&word, code, sizeof word);
  return word;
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

// The same lookup for a key built while reading: one bucket, then one word
// comparison per entry of its chain. Stored codes are zero-padded, so equal
// words mean equal codes. A loop of lookups with host calls in between may
// take the thread's CodeTableHeads once and pass them, since only
// CodeTableCreate and CodeTableDestroy change them; `heads` is then never
// null, since a loop has nothing to look up in a table that does not exist.
[[nodiscard]] inline const CodeEntry* CodeTableFind(CodeEntry* const* heads,
                                                    const CodeKey& key) noexcept {
  const CodeEntry* entry = heads[key.sum % kCodeTableBuckets];
  while (entry != nullptr && CodeWord(entry->code) != key.word) entry = entry->next;
  return entry;
}

// The same lookup where the caller has the bucket already. Laid out for the
// usual case, a code at the head of its chain, which falls straight through.
[[nodiscard]] inline const CodeEntry* CodeTableFindIn(CodeEntry* const* heads, std::uint32_t bucket,
                                                      std::uint64_t word) noexcept {
  const CodeEntry* entry = heads[bucket];
  if (entry != nullptr && CodeWord(entry->code) == word) [[likely]] {
    return entry;
  }
  while (entry != nullptr && CodeWord(entry->code) != word) entry = entry->next;
  return entry;
}

// The bucket of a code of at most two characters, whose byte sum is below
// twice the bucket count: the count subtracted when the sum reaches it,
// through a mask rather than a modulo or a branch (kBuckets - 1 - sum is
// negative exactly then).
[[nodiscard]] constexpr std::uint32_t CodeBucketOfShortSum(std::uint32_t sum) noexcept {
  constexpr auto kBuckets = static_cast<std::uint32_t>(kCodeTableBuckets);
  const auto below = static_cast<std::int32_t>(kBuckets - 1 - sum);
  return sum - (static_cast<std::uint32_t>(below >> 31) & kBuckets);
}

[[nodiscard]] inline const CodeEntry* CodeTableFind(const CodeKey& key) noexcept {
  return CodeTableHeads != nullptr ? CodeTableFind(CodeTableHeads, key) : nullptr;
}

// Releases every entry and the heads. Harmless when no table exists.
void CodeTableDestroy() noexcept;

}  // namespace Quillon::Xpm
