// SPDX-License-Identifier: MIT
#include "quillon-xpm/host/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "quillon-xpm/host/file_stream.h"
#include "quillon-xpm/host/memory_stream.h"

namespace Quillon::Host {
namespace {

using Quillon::Kernel::Codecs::FileAccess;
using Quillon::Kernel::Codecs::FileMode;
using Quillon::Kernel::Codecs::FileShare;

// Opens an input once and hands out read streams that each start at its first byte. Open picks the
// route: a regular file opened by name keeps its descriptor and size, and other inputs go to a
// StreamedInput. NewStream then reads from that StreamedInput, from the bytes ReadWhole keeps, or
// through a duplicated descriptor. Redirects passes this object as the context, through which
// OpenInput reaches NewStream.
KernelStream* OpenInput(void* context, const wchar_t*, FileMode mode, FileAccess, FileShare) {
  const auto* input = static_cast<const InputFile*>(context);
  if (input == nullptr || mode == FileMode::Create) return nullptr;
  return input->NewStream();
}

}  // namespace

InputFile::~InputFile() {
  // Standard input leaves fd_ at -1, so it is not closed here.
  if (fd_ >= 0) ::close(fd_);
}

bool InputFile::Open(const std::string& path, std::string& error) {
  if (path == "-") {
    if (::fstat(STDIN_FILENO, &status_) != 0) {
      error = std::strerror(errno);
      return false;
    }
    have_status_ = true;
    // Read from where standard input stands, whatever it is.
    return Stream(STDIN_FILENO, error);
  }
  int fd;
  do {
    // O_NOCTTY keeps a terminal opened by name from becoming the process's controlling terminal.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Stored before the checks below, so the destructor closes the descriptor when one of them
  // fails.
  fd_ = fd;
  if (::fstat(fd, &status_) != 0) {
    error = std::strerror(errno);
    return false;
  }
  have_status_ = true;
  if (S_ISREG(status_.st_mode)) {
    size_ = static_cast<std::uint64_t>(status_.st_size);
    return true;
  }
  return Stream(fd, error);
}

bool InputFile::Stream(int fd, std::string& error) {
  // Needs status_ filled by the caller. A directory can be opened read-only, so it has to be
  // refused here.
  if (S_ISDIR(status_.st_mode)) {
    error = "is a directory";
    return false;
  }
  streamed_.reset(new (std::nothrow) StreamedInput(fd));
  if (streamed_ == nullptr) error = std::strerror(ENOMEM);
  return streamed_ != nullptr;
}

bool InputFile::ReadWhole() const {
  if (!whole_tried_) {
    // Set before the attempt, so a failed one is not repeated and later streams use the
    // descriptor.
    whole_tried_ = true;
    if (size_ > kWholeReadBytes) return false;
    const auto size = static_cast<std::size_t>(size_);
    // One byte more than the size, to see a file that grew.
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size + 1]);
    if (bytes == nullptr) return false;
    // A read that comes short of what it asked for has met the end.
    std::size_t got = 0;
    // For a size of 10 the first read asks for 11 bytes: 10 back means the end was met and the
    // bytes are kept, 11 means the file grew and they are dropped.
    while (got <= size) {
      const std::size_t asked = size + 1 - got;
      const ssize_t n = ::pread(fd_, bytes.get() + got, asked, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (static_cast<std::size_t>(n) < asked) break;
    }
    if (got == size) whole_ = std::move(bytes);
  }
  return whole_ != nullptr;
}

KernelStream* InputFile::NewStream() const {
  KernelStream* stream = nullptr;
  if (streamed_ != nullptr) {
    stream = streamed_->NewStream();
  } else if (fd_ >= 0 && ReadWhole()) {
    stream = OpenMemoryReader({whole_.get(), static_cast<std::size_t>(size_)});
  } else if (fd_ >= 0) {
    // The stream closes the descriptor it is given, so it gets a duplicate and fd_ stays open for
    // the next one.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      Note(errno);
      return nullptr;
    }
    stream = OpenFileStream(fd, false, &read_error_);
  }
  if (stream == nullptr) Note(ENOMEM);
  return stream;
}

void InputFile::Note(int code) const noexcept {
  if (read_error_ == 0) read_error_ = code;
}

void InputFile::ReleaseReadBytes() const noexcept {
  if (streamed_ != nullptr) streamed_->ReleaseReadBytes();
}

bool InputFile::HoldsAtLeast(std::uint64_t count) const {
  return streamed_ != nullptr ? streamed_->HoldsAtLeast(count) : count <= size_;
}

std::uint64_t InputFile::held() const noexcept {
  return streamed_ != nullptr ? streamed_->held() : size_;
}

int InputFile::read_error() const noexcept {
  if (read_error_ != 0) return read_error_;
  return streamed_ != nullptr ? streamed_->read_error() : 0;
}

KernelCodecsRedirects InputFile::Redirects() const {
  // The streams are the reference host's own; only Open differs.
  KernelCodecsRedirects redirects = FileRedirects();
  // The context pointer is not const, but OpenInput casts it back to a const InputFile.
  redirects.pContext = const_cast<InputFile*>(this);
  redirects.Open = OpenInput;
  return redirects;
}

bool InputFile::IsFile(const struct stat& status) const noexcept {
  // Before fstat succeeds, status_ describes no file to compare with.
  if (!have_status_) return false;
  // Standard input counts only as a regular file (`< IN`): a pipe or a
  // terminal that is the output too holds nothing to protect.
  if (fd_ < 0 && !S_ISREG(status_.st_mode)) return false;
  return status.st_dev == status_.st_dev && status.st_ino == status_.st_ino;
}

}  // namespace Quillon::Host
