/*
 * Puts a finished temporary file in the target's place by renaming it. Create opens it, ReleaseFd
 * hands its descriptor over for writing, and Commit comes last. The destructor closes a descriptor
 * still held and unlinks the file unless committed_ is set.
 */
#include "tools/atomic_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Quillon::Tools {

AtomicOutput::~AtomicOutput() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

bool AtomicOutput::Create(std::string& error) {
  // ".NAME.XXXXXX" in the target's folder, so that the rename stays on one
  // file system.
  const std::size_t slash = target_.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string pattern = target_.substr(0, base) + "." + target_.substr(base) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  fd_ = fd;
  temp_ = name.data();
  // umask tells the old mask only by setting a new one, so the old is put back at once; a mask of
  // 022 then gives 0644 instead of mkstemp's 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_, 0666 & ~mask) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

int AtomicOutput::ReleaseFd() noexcept {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool AtomicOutput::Commit(std::string& error) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace Quillon::Tools
