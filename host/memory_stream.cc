// SPDX-License-Identifier: MIT
#include "quillon-xpm/host/memory_stream.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Quillon::Host {
namespace {

using Quillon::Kernel::Codecs::FileAccess;
using Quillon::Kernel::Codecs::FileMode;
using Quillon::Kernel::Codecs::FileShare;
using Quillon::Kernel::Codecs::SeekOrigin;

// Reads from a fixed run of bytes: the whole run is the read window, so
// ReadSlow only runs at the end of data or for multi-byte requests.
class MemoryReader final : public KernelStream {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> bytes)
      : begin_(bytes.data()), end_(bytes.data() + bytes.size()) {
    read_next = begin_;
    read_limit = end_;
  }

  std::uint32_t ReadSlow(std::uint8_t* buffer, std::uint32_t count) override {
    const auto available = static_cast<std::size_t>(read_limit - read_next);
    const std::size_t take = std::min<std::size_t>(available, count);
    if (take != 0) std::copy_n(read_next, take, buffer);
    read_next += take;
    return static_cast<std::uint32_t>(take);
  }
  std::uint32_t WriteSlow(const char*, std::uint32_t) override { return 0; }
  // As lseek: a position before byte 0 fails and leaves the position where
  // it was; one past the end is taken, and reads there give nothing.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    const std::int64_t size = end_ - begin_;
    const std::int64_t target = SeekTarget(origin == SeekOrigin::End ? size : 0, offset);
    if (target < 0) return -1;
    read_next = target < size ? begin_ + target : end_;
    return target;
  }
  bool Finish() override { return true; }

 private:
  const std::uint8_t* begin_;
  const std::uint8_t* end_;
};

// Writes into a MemoryFile. The vector is grown ahead of the data and the
// grown part is the write window; Finish trims it to what was written, so the
// file holds exactly the output once the stream is closed.
class MemoryWriter final : public KernelStream {
 public:
  explicit MemoryWriter(MemoryFile* file) : file_(file) { file_->bytes.clear(); }

  std::uint32_t ReadSlow(std::uint8_t*, std::uint32_t) override { return 0; }
  std::uint32_t WriteSlow(const char* text, std::uint32_t length) override {
    std::vector<std::uint8_t>& bytes = file_->bytes;
    const std::size_t used = Used();
    if (length > bytes.max_size() - used) return 0;
    const std::size_t grown =
        std::max<std::size_t>(used + length, std::max<std::size_t>(2 * bytes.size(), 4096));
    try {
      bytes.resize(grown);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    char* base = reinterpret_cast<char*>(bytes.data());
    write_next = base + used;
    write_limit = base + bytes.size();
    return StreamWrite(this, text, length);
  }
  std::int64_t Seek(std::int64_t, SeekOrigin) override { return static_cast<std::int64_t>(Used()); }
  bool Finish() override {
    file_->bytes.resize(Used());
    write_next = write_limit = nullptr;
    return true;
  }

 private:
  [[nodiscard]] std::size_t Used() const {
    if (write_next == nullptr) return 0;
    return static_cast<std::size_t>(write_next -
                                    reinterpret_cast<const char*>(file_->bytes.data()));
  }

  MemoryFile* file_;
};

KernelStream* OpenMemory(void* context, const wchar_t*, FileMode mode, FileAccess, FileShare) {
  auto* file = static_cast<MemoryFile*>(context);
  if (file == nullptr) return nullptr;
  if (mode == FileMode::Create) return new (std::nothrow) MemoryWriter(file);
  return new (std::nothrow) MemoryReader(file->bytes);
}

}  // namespace

KernelCodecsRedirects MemoryRedirects(MemoryFile* file) {
  KernelCodecsRedirects redirects;
  redirects.pContext = file;
  redirects.Open = OpenMemory;
  redirects.Read = StreamRead;
  redirects.Write = StreamWrite;
  redirects.Seek = StreamSeek;
  redirects.Close = StreamClose;
  return redirects;
}

KernelStream* OpenMemoryReader(std::span<const std::uint8_t> bytes) {
  return new (std::nothrow) MemoryReader(bytes);
}

}  // namespace Quillon::Host
