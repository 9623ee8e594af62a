// SPDX-License-Identifier: MIT
#include "tests/support/alloc_fail.h"

#include <cstdlib>
#include <new>

namespace Quillon::Testing {
namespace {

// Replaces the global operator new and delete so that tests can count allocations and script one
// failure. The operators funnel into Allocate and Release, which keep byte counts per thread; the
// non-throwing forms go through AllocateNothrow first, where the failure is injected.
// AllocationScope holds no state itself: it arms and reads the thread's shared counters, so a
// thread can use one scope at a time.
struct ThreadCounters {
  bool active = false;
  bool failed = false;
  std::size_t fail_at = AllocationScope::kNone;
  std::size_t nothrow_calls = 0;
  std::size_t base_bytes = 0;
  std::size_t live_bytes = 0;
  std::size_t peak_bytes = 0;
};

// Constant initialization is needed because operator new may run before any dynamic initializer.
constinit thread_local ThreadCounters counters;

// Each block carries its size in front, so that unsized deletes can count.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) noexcept {
  // Adding a whole max_align_t alignment keeps the returned pointer aligned; with kHeader 16, a
  // request for 100 bytes asks malloc for 116.
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  counters.live_bytes += size;
  if (counters.live_bytes > counters.peak_bytes) counters.peak_bytes = counters.live_bytes;
  return static_cast<char*>(block) + kHeader;
}

void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  counters.live_bytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateNothrow(std::size_t size) noexcept {
  if (counters.active) {
    // The old value is this call's 0-based number, so fail_at 2 fails the third call; later ones
    // no longer match.
    const std::size_t call = counters.nothrow_calls++;
    if (call == counters.fail_at) {
      counters.failed = true;
      return nullptr;
    }
  }
  return Allocate(size);
}

}  // namespace

AllocationScope::AllocationScope(std::size_t fail_at) {
  counters.active = true;
  counters.failed = false;
  counters.fail_at = fail_at;
  counters.nothrow_calls = 0;
  // live_bytes runs on across scopes, so Stats subtracts this base. Starting at 500, allocating
  // 100 and freeing it gives live 0, peak 100.
  counters.base_bytes = counters.live_bytes;
  counters.peak_bytes = counters.live_bytes;
}

AllocationScope::~AllocationScope() {
  counters.active = false;
  counters.fail_at = kNone;
}

AllocationStats AllocationScope::Stats() const {
  return {counters.nothrow_calls, counters.live_bytes - counters.base_bytes,
          counters.peak_bytes - counters.base_bytes};
}

bool AllocationScope::Failed() const { return counters.failed; }

}  // namespace Quillon::Testing

using Quillon::Testing::AllocateNothrow;
using Quillon::Testing::AllocateOrThrow;
using Quillon::Testing::Release;

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNothrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNothrow(size);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
