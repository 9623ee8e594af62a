// SPDX-License-Identifier: MIT
// Memory streams of the reference host: reading from bytes already in memory,
// writing into a growable buffer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillon-xpm/host/stream.h"

namespace Quillon::Host {

// The backing store of the memory redirects: what Open in Open mode reads and
// what Open in Create mode replaces. The store must outlive its streams.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
};

// Redirects whose Open ignores the name and opens `file`.
[[nodiscard]] KernelCodecsRedirects MemoryRedirects(MemoryFile* file);

// A read stream over `bytes`, which must outlive it. Null when memory is short.
[[nodiscard]] KernelStream* OpenMemoryReader(std::span<const std::uint8_t> bytes);

}  // namespace Quillon::Host
