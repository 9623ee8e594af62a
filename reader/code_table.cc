// SPDX-License-Identifier: MIT
#include "reader/code_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace Quillon::Xpm {
// The table lives per thread: loads on different threads have their own.
// Plain pointers keep the per-pixel lookup free of thread-local guards; the
// memory is owned through the unique_ptr adoptions below.
[[gnu::tls_model("initial-exec")]] thread_local constinit std::int32_t CodeTableBucketCount = 0;
[[gnu::tls_model("initial-exec")]] thread_local constinit CodeEntry** CodeTableHeads = nullptr;

std::int32_t CodeTableCreate() noexcept {
  CodeTableDestroy();
  std::unique_ptr<CodeEntry*[]> heads(new (std::nothrow) CodeEntry*[kCodeTableBuckets]());
  if (!heads) return 0;
  CodeTableBucketCount = kCodeTableBuckets;
  CodeTableHeads = heads.release();
  return 1;
}

std::int32_t CodeTableInsert(const CodeEntry& entry) noexcept {
  if (CodeTableHeads == nullptr) return 0;
  std::unique_ptr<CodeEntry> copy(new (std::nothrow) CodeEntry(entry));
  if (!copy) return 0;
  // The stored code always ends within its field, and nothing after its end
  // is kept, so lookups never read past the field whatever the caller left.
  std::size_t length = 0;
  while (length < kCodeMax && copy->code[length] != '\0') ++length;
  std::fill(copy->code + length, std::end(copy->code), '\0');
  CodeEntry*& head = CodeTableHeads[CodeHash(copy->code)];
  copy->next = head;
  head = copy.release();
  return 1;
}

const CodeEntry* CodeTableFind(const char* key) noexcept {
  if (CodeTableHeads == nullptr) return nullptr;
  // The key laid out as stored codes are, zero-padded to the whole field, so
  // that one comparison of the field's eight bytes decides. A key longer
  // than any code matches nothing.
  CodeKey padded;
  for (std::size_t length = 0; key[length] != '\0'; ++length) {
    if (length == kCodeMax) return nullptr;
    padded.Add(length, static_cast<std::uint8_t>(key[length]));
  }
  return CodeTableFind(padded);
}

void CodeTableDestroy() noexcept {
  if (CodeTableHeads == nullptr) return;
  const std::unique_ptr<CodeEntry*[]> heads(CodeTableHeads);
  CodeTableHeads = nullptr;
  CodeEntry** const end = heads.get() + CodeTableBucketCount;
  for (CodeEntry** head = heads.get(); head != end; ++head) {
    while (*head != nullptr) {
      const std::unique_ptr<CodeEntry> entry(*head);
      *head = entry->next;
    }
  }
}

}  // namespace Quillon::Xpm
