// SPDX-License-Identifier: MIT
#include "quillon-xpm/host/file_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "quillon-xpm/host/wide_name.h"

namespace Quillon::Host {
namespace {

using Quillon::Kernel::Codecs::FileAccess;
using Quillon::Kernel::Codecs::FileMode;
using Quillon::Kernel::Codecs::FileShare;
using Quillon::Kernel::Codecs::SeekOrigin;

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kPageSize = 4096;

// A read stream keeps its own position and reads with pread where the file
// can seek, so that several streams on one open file (the information
// request's and the load's) never move each other.
class FileStream final : public KernelStream {
 public:
  FileStream(int fd, bool writable, int* error)
      : fd_(fd),
        writable_(writable),
        positional_(!writable && ::lseek(fd, 0, SEEK_CUR) >= 0),
        error_(error) {
    if (writable_) {
      write_next = buffer_;
      write_limit = buffer_ + kBufferSize;
    }
  }
  ~FileStream() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::uint32_t ReadSlow(std::uint8_t* buffer, std::uint32_t count) override {
    return ReadThroughWindow(*this, buffer, count, [this] { return Refill(); });
  }

  std::uint32_t WriteSlow(const char* text, std::uint32_t length) override {
    if (!writable_ || failed_) return 0;
    if (!Flush()) return 0;
    if (length <= kBufferSize) {
      std::memcpy(write_next, text, length);
      write_next += length;
      return length;
    }
    if (WriteAll(text, length)) return length;
    failed_ = true;
    return 0;
  }

  // A seek that fails leaves the position where it was, as lseek does.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    if (writable_ && !Flush()) return -1;
    if (positional_) {
      struct stat status {};
      if (origin == SeekOrigin::End && ::fstat(fd_, &status) != 0) return -1;
      const std::int64_t base = origin == SeekOrigin::End ? status.st_size : 0;
      const std::int64_t target = SeekTarget(base, offset);
      if (target < 0) return -1;
      read_next = read_limit = nullptr;
      position_ = target;
      return position_;
    }
    const int whence = origin == SeekOrigin::End ? SEEK_END : SEEK_SET;
    const auto moved = static_cast<std::int64_t>(::lseek(fd_, static_cast<off_t>(offset), whence));
    if (moved >= 0) read_next = read_limit = nullptr;
    return moved;
  }

  bool Finish() override {
    bool ok = !writable_ || Flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      Note(errno);
      ok = false;
    }
    return ok && !failed_;
  }

 private:
  bool Refill() {
    for (;;) {
      const ssize_t got = positional_ ? ::pread(fd_, buffer_, kBufferSize, position_)
                                      : ::read(fd_, buffer_, kBufferSize);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && WaitUntilReady(fd_, POLLIN)) continue;
      if (got < 0) Note(errno);
      if (got <= 0) return false;
      if (positional_) position_ += got;
      read_next = reinterpret_cast<const std::uint8_t*>(buffer_);
      read_limit = read_next + got;
      return true;
    }
  }

  bool Flush() {
    const auto pending = static_cast<std::size_t>(write_next - buffer_);
    write_next = buffer_;
    if (pending == 0) return !failed_;
    if (!WriteAll(buffer_, pending)) failed_ = true;
    return !failed_;
  }

  bool WriteAll(const char* data, std::size_t length) {
    while (length > 0) {
      const ssize_t put = ::write(fd_, data, length);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && WaitUntilReady(fd_, POLLOUT)) continue;
      if (put <= 0) {
        Note(put < 0 ? errno : EIO);
        return false;
      }
      data += put;
      length -= static_cast<std::size_t>(put);
    }
    return true;
  }

  // Keeps the first system error for the owner of `error_`.
  void Note(int code) const {
    if (error_ != nullptr && *error_ == 0) *error_ = code;
  }

  int fd_;
  bool writable_;
  bool positional_;
  bool failed_ = false;
  std::int64_t position_ = 0;
  int* error_;
  // Page-aligned, like the page cache the kernel copies it from and to, so
  // that pread and write copy between equally aligned buffers (the floor of
  // a file load, one Read a byte, measured about 1.1x faster than with the
  // buffer right after the fields).
  alignas(kPageSize) char buffer_[kBufferSize];
};

KernelStream* OpenPath(const std::string& path, bool create) {
  const int flags = create ? (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  return OpenFileStream(fd, create);
}

KernelStream* OpenByName(void*, const wchar_t* pszFile, FileMode mode, FileAccess, FileShare) {
  if (pszFile == nullptr) return nullptr;
  const std::optional<std::string> path = NarrowName(pszFile);
  if (!path) return nullptr;
  return OpenPath(*path, mode == FileMode::Create);
}

}  // namespace

KernelStream* OpenFileStream(int fd, bool writable, int* error) {
  KernelStream* stream = new (std::nothrow) FileStream(fd, writable, error);
  if (stream == nullptr) ::close(fd);
  return stream;
}

KernelCodecsRedirects FileRedirects() {
  KernelCodecsRedirects redirects;
  redirects.Open = OpenByName;
  redirects.Read = StreamRead;
  redirects.Write = StreamWrite;
  redirects.Seek = StreamSeek;
  redirects.Close = StreamClose;
  return redirects;
}

KernelStream* OpenFileForReading(const std::string& path) { return OpenPath(path, false); }

}  // namespace Quillon::Host
