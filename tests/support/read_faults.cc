// SPDX-License-Identifier: MIT
// A shim for LD_PRELOAD that makes the reads of one file fail with EIO, as a
// failing disk does: xpmconv's tests load it to see a system error reported
// as such. XPM_EIO_NAME is the end of the file's path; reads at or beyond
// byte XPM_EIO_FROM (0 when unset) fail, and a read that straddles it stops
// there. With XPM_EIO_AFTER_READINGS=N they fail only once N times the
// file's size has been read, so that its first N readings succeed. Every
// other descriptor reads as usual. With XPM_EIO_ON_CLOSE=1, closing a
// regular file open for writing (but the standard streams) closes it and then
// fails with EIO, as a file system that reports a lost write only at the
// close (NFS) does. With XPM_NO_TMPFILE=1, unnamed temporary files cannot be
// made (O_TMPFILE fails with EOPNOTSUPP), as on a file system without them.
// With XPM_REWRITE_NAME (the end of a file's path), XPM_REWRITE_WITH (another
// file) and XPM_REWRITE_AT_READING=N, the file is rewritten in place with the
// other's bytes just before its Nth reading from byte 0 (a read at offset 0)
// starts, as a program that replaces a file's content while it is read does.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdarg>
#include <cstring>
#include <string_view>

namespace {

using PreadFunction = ssize_t (*)(int, void*, std::size_t, off_t);
using ReadFunction = ssize_t (*)(int, void*, std::size_t);
using CloseFunction = int (*)(int);
using OpenatFunction = int (*)(int, const char*, int, ...);

// Whether `fd` is open on the file whose path ends in the value of the
// environment variable `variable`.
bool IsTheFile(int fd, const char* variable = "XPM_EIO_NAME") {
  const char* name = std::getenv(variable);
  if (name == nullptr || *name == '\0') return false;
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, path, sizeof path);
  if (length <= 0) return false;
  return std::string_view(path, static_cast<std::size_t>(length)).ends_with(name);
}

off_t FailFrom() {
  const char* from = std::getenv("XPM_EIO_FROM");
  return from != nullptr ? static_cast<off_t>(std::strtoll(from, nullptr, 10)) : 0;
}

// The bytes read from the file so far.
std::atomic<long long> g_bytes_read{0};

// Whether XPM_EIO_AFTER_READINGS readings of the file at `fd` have been read.
bool ReadingsDone(int fd) {
  const char* readings = std::getenv("XPM_EIO_AFTER_READINGS");
  if (readings == nullptr) return true;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return true;
  return g_bytes_read >= std::strtoll(readings, nullptr, 10) * status.st_size;
}

// How much of `count` bytes at `offset` may be read: -1 for none (EIO).
ssize_t Allowed(int fd, std::size_t count, off_t offset) {
  if (!IsTheFile(fd) || !ReadingsDone(fd)) return static_cast<ssize_t>(count);
  const off_t from = FailFrom();
  if (offset >= from) return -1;
  return static_cast<ssize_t>(std::min<off_t>(static_cast<off_t>(count), from - offset));
}

// Readings of the file XPM_REWRITE_NAME started so far.
std::atomic<long long> g_readings{0};

// Copies XPM_REWRITE_WITH over the file open as `fd` when a reading from
// `offset` 0 is its XPM_REWRITE_AT_READING'th.
void RewriteBeforeReading(int fd, off_t offset) {
  const char* at = std::getenv("XPM_REWRITE_AT_READING");
  const char* with = std::getenv("XPM_REWRITE_WITH");
  if (at == nullptr || with == nullptr || offset != 0 || !IsTheFile(fd, "XPM_REWRITE_NAME")) return;
  if (++g_readings != std::strtoll(at, nullptr, 10)) return;
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, path, sizeof path - 1);
  if (length <= 0) return;
  path[length] = '\0';
  std::FILE* from = std::fopen(with, "rb");
  std::FILE* to = std::fopen(path, "r+b");
  if (from != nullptr && to != nullptr && ::ftruncate(::fileno(to), 0) == 0) {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0) std::fwrite(buffer, 1, n, to);
  }
  if (from != nullptr) std::fclose(from);
  if (to != nullptr) std::fclose(to);
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
  static const auto next = reinterpret_cast<PreadFunction>(::dlsym(RTLD_NEXT, "pread"));
  RewriteBeforeReading(fd, offset);
  const ssize_t allowed = Allowed(fd, count, offset);
  if (allowed < 0) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = next(fd, buffer, static_cast<std::size_t>(allowed), offset);
  if (got > 0 && IsTheFile(fd)) g_bytes_read += got;
  return got;
}

ssize_t pread64(int fd, void* buffer, std::size_t count, off_t offset) {
  return pread(fd, buffer, count, offset);
}

ssize_t read(int fd, void* buffer, std::size_t count) {
  static const auto next = reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
  if (IsTheFile(fd)) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const ssize_t allowed = Allowed(fd, count, at < 0 ? 0 : at);
    if (allowed < 0) {
      errno = EIO;
      return -1;
    }
    count = static_cast<std::size_t>(allowed);
    const ssize_t got = next(fd, buffer, count);
    if (got > 0) g_bytes_read += got;
    return got;
  }
  return next(fd, buffer, count);
}

int openat(int folder, const char* path, int flags, ...) {
  static const auto next = reinterpret_cast<OpenatFunction>(::dlsym(RTLD_NEXT, "openat"));
  const char* no_tmpfile = std::getenv("XPM_NO_TMPFILE");
  if ((flags & O_TMPFILE) == O_TMPFILE && no_tmpfile != nullptr &&
      std::strcmp(no_tmpfile, "1") == 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    std::va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  return next(folder, path, flags, mode);
}

int close(int fd) {
  static const auto next = reinterpret_cast<CloseFunction>(::dlsym(RTLD_NEXT, "close"));
  const char* on_close = std::getenv("XPM_EIO_ON_CLOSE");
  struct stat status {};
  const int flags = ::fcntl(fd, F_GETFL);
  const bool fails = on_close != nullptr && std::strcmp(on_close, "1") == 0 && fd > 2 &&
                     flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &status) == 0 &&
                     S_ISREG(status.st_mode);
  const int result = next(fd);
  if (!fails || result != 0) return result;
  errno = EIO;
  return -1;
}

}  // extern "C"
