// SPDX-License-Identifier: MIT
// Allocation control for tests. The test executables replace the global
// operator new and delete: every allocation on a thread is counted (calls,
// bytes live, peak bytes live), and a test can make the n-th non-throwing
// allocation fail, which is how the codec allocates its working memory.
#pragma once

#include <cstddef>

namespace Quillon::Testing {

struct AllocationStats {
  std::size_t nothrow_calls = 0;  // non-throwing allocations since Reset
  std::size_t live_bytes = 0;     // bytes allocated and not yet freed
  std::size_t peak_bytes = 0;     // highest live_bytes since Reset
};

// While alive, the allocation numbered `fail_at` (0-based, counting
// non-throwing allocations on this thread from construction on) returns null;
// kNone fails nothing and only counts.
class AllocationScope {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  explicit AllocationScope(std::size_t fail_at = kNone);
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;
  ~AllocationScope();

  [[nodiscard]] AllocationStats Stats() const;
  // True once the scripted failure has happened.
  [[nodiscard]] bool Failed() const;
};

}  // namespace Quillon::Testing
