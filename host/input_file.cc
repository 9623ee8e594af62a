#include "host/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "host/file_stream.h"
#include "host/memory_stream.h"

namespace Quillon::Host {
namespace {

using Quillon::Kernel::Codecs::FileAccess;
using Quillon::Kernel::Codecs::FileMode;
using Quillon::Kernel::Codecs::FileShare;

KernelStream* OpenInput(void* context, const wchar_t*, FileMode mode, FileAccess, FileShare) {
  const auto* input = static_cast<const InputFile*>(context);
  if (input == nullptr || mode == FileMode::Create) return nullptr;
  return input->NewStream();
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputFile::Open(const std::string& path, std::string& error) {
  if (path == "-") {
    if (::fstat(STDIN_FILENO, &status_) != 0) {
      error = std::strerror(errno);
      return false;
    }
    return ReadWhole(STDIN_FILENO, error);
  }
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  named_ = true;
  if (::fstat(fd, &status_) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (S_ISDIR(status_.st_mode)) {
    error = "is a directory";
    ::close(fd);
    return false;
  }
  if (!S_ISREG(status_.st_mode)) {
    const bool read = ReadWhole(fd, error);
    ::close(fd);
    return read;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(status_.st_size);
  return true;
}

bool InputFile::ReadWhole(int fd, std::string& error) {
  std::size_t used = 0;
  try {
    for (;;) {
      if (used == bytes_.size()) bytes_.resize(std::max<std::size_t>(2 * used, 64 * 1024));
      const ssize_t got = ::read(fd, bytes_.data() + used, bytes_.size() - used);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = std::strerror(errno);
        return false;
      }
      if (got == 0) break;
      used += static_cast<std::size_t>(got);
    }
    bytes_.resize(used);
  } catch (const std::bad_alloc&) {
    error = std::strerror(ENOMEM);
    return false;
  }
  size_ = used;
  return true;
}

KernelStream* InputFile::NewStream() const {
  if (fd_ < 0) return OpenMemoryReader(bytes_);
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return OpenFileStream(fd, false);
}

KernelCodecsRedirects InputFile::Redirects() const {
  // The streams are the reference host's own; only Open differs.
  KernelCodecsRedirects redirects = FileRedirects();
  redirects.pContext = const_cast<InputFile*>(this);
  redirects.Open = OpenInput;
  return redirects;
}

bool InputFile::IsFile(const struct stat& status) const noexcept {
  return named_ && status.st_dev == status_.st_dev && status.st_ino == status_.st_ino;
}

}  // namespace Quillon::Host
