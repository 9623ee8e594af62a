// SPDX-License-Identifier: MIT
#include "tools/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "tools/ending_signals.h"

namespace Quillon::Tools {
namespace {

constexpr int kMaxLinkHops = 40;
constexpr const char* kTempPrefix = ".xpmconv-";

// The named temporary file the signal handler removes. Process-wide because a
// signal handler can reach nothing else; it knows one, so outputs written on
// several threads take turns to have one (TakeNamedTurn).
char g_named_temp[PATH_MAX] = {};
volatile std::sig_atomic_t g_have_named_temp = 0;
struct sigaction g_previous[std::size(kEndingSignals)] = {};

extern "C" void RemoveTempAndEnd(int signal_number) {
  if (g_have_named_temp != 0) ::unlink(g_named_temp);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Whose turn it is to have the named temporary file.
std::mutex g_named_turn_lock;
std::condition_variable g_named_turn_free;
bool g_named_turn_taken = false;

void TakeNamedTurn() {
  std::unique_lock<std::mutex> lock(g_named_turn_lock);
  g_named_turn_free.wait(lock, [] { return !g_named_turn_taken; });
  g_named_turn_taken = true;
}

void GiveBackNamedTurn() {
  {
    const std::lock_guard<std::mutex> lock(g_named_turn_lock);
    g_named_turn_taken = false;
  }
  g_named_turn_free.notify_one();
}

void ForgetNamedTemp() {
  if (g_have_named_temp == 0) return;
  g_have_named_temp = 0;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &g_previous[i], nullptr);
  }
}

[[nodiscard]] bool RememberNamedTemp(const std::string& path) {
  if (path.size() >= sizeof g_named_temp) return false;
  std::memcpy(g_named_temp, path.c_str(), path.size() + 1);
  struct sigaction action {};
  action.sa_handler = RemoveTempAndEnd;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &action, &g_previous[i]);
  }
  g_have_named_temp = 1;
  return true;
}

std::string SystemError() { return std::strerror(errno); }

// The folder part of `path`, with its trailing '/'; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows `path` through symbolic links to the file they name (which may not
// exist yet).
bool FollowLinks(const std::string& path, std::string& target, std::string& error) {
  target = path;
  for (int hops = 0;; ++hops) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    if (hops == kMaxLinkHops) {
      error = std::strerror(ELOOP);
      return false;
    }
    std::vector<char> link(static_cast<std::size_t>(status.st_size) + PATH_MAX);
    const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
    if (length < 0) {
      error = SystemError();
      return false;
    }
    const std::string next(link.data(), static_cast<std::size_t>(length));
    target = next.starts_with('/') ? next : FolderOf(target) + next;
  }
}

// A name for the temporary file in `folder` that nothing has yet.
std::string TempName(const std::string& folder) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string name = folder + kTempPrefix;
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_name_.empty()) ::unlink(temp_name_.c_str());
  ReleaseNamedTemp();
}

void OutputFile::ReleaseNamedTemp() {
  if (!named_turn_) return;
  ForgetNamedTemp();
  GiveBackNamedTurn();
  named_turn_ = false;
}

bool OutputFile::Open(const std::string& path, const Quillon::Host::InputFile* input,
                      std::string& error, Temporary temporary) {
  if (path == "-") return OpenStandardOutput(input, error);
  // The kernel follows the links to what OUT is (also through /proc's links
  // to open descriptors, whose targets are no paths).
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) {
      error = "cannot create: " + SystemError();
      return false;
    }
  } else if (input != nullptr && input->IsFile(status)) {
    error = "is the input file; not written over";
    return false;
  } else if (S_ISDIR(status.st_mode)) {
    error = "is a directory";
    return false;
  } else if (!S_ISREG(status.st_mode)) {
    do {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) error = "cannot open: " + SystemError();
    return fd_ >= 0;
  } else {
    mode_ = static_cast<int>(status.st_mode & 07777);
  }
  // A regular file, or none yet: replaced under the name the links lead to.
  if (!FollowLinks(path, target_, error)) {
    error = "cannot create: " + error;
    return false;
  }
  replace_ = true;
  folder_ = FolderOf(target_);
  if (!OpenTemporary(folder_, temporary, error)) {
    error = "cannot create: " + error;
    return false;
  }
  return true;
}

bool OutputFile::OpenStandardOutput(const Quillon::Host::InputFile* input, std::string& error) {
  struct stat status {};
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(STDOUT_FILENO, &status) != 0) {
    // Read-only: the stand-in for a closed standard output.
    error = "cannot write: " + std::string(std::strerror(flags < 0 ? errno : EBADF));
    return false;
  }
  // `1<>IN` or `>>IN`: standard output is the input file under another name.
  if (input != nullptr && input->IsFile(status)) {
    error = "is the input file; not written over";
    return false;
  }
  fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) error = "cannot write: " + SystemError();
  return fd_ >= 0;
}

bool OutputFile::OpenTemporary(const std::string& folder, Temporary temporary, std::string& error) {
  if (temporary == Temporary::kUnnamedIfPossible) {
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // The unnamed file is linked in through its /proc/self/fd entry.
    if (fd_ >= 0 && ::access(("/proc/self/fd/" + std::to_string(fd_)).c_str(), F_OK) == 0) {
      unnamed_ = true;
      if (mode_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) {
        error = SystemError();
        return false;
      }
      return true;
    }
    // Old kernels answer EISDIR, file systems without unnamed files EOPNOTSUPP.
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error = SystemError();
      return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  TakeNamedTurn();
  named_turn_ = true;
  const EndingSignalsHeld held;
  std::string pattern = folder + kTempPrefix + "XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = SystemError();
    return false;
  }
  temp_name_ = std::move(pattern);
  if (!RememberNamedTemp(temp_name_)) {
    error = std::strerror(ENAMETOOLONG);
    return false;
  }
  mode_t mode = 0;
  if (mode_ >= 0) {
    mode = static_cast<mode_t>(mode_);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd_, mode) != 0) {
    error = SystemError();
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (!replace_) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      error = "cannot write: " + SystemError();
      return false;
    }
    return true;
  }
  // A file that replaces another is on the disk before the rename, so that a
  // crash leaves the old file or the new one whole. A new file is not waited
  // for: a crash may leave it short, but loses nothing that was there.
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && ::fdatasync(fd_) != 0) {
    error = "cannot write: " + SystemError();
    return false;
  }
  if (!LinkInPlace(error)) {
    error = "cannot rename into place: " + error;
    return false;
  }
  return true;
}

bool OutputFile::LinkInPlace(std::string& error) {
  const EndingSignalsHeld held;
  if (unnamed_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // A new file is linked in under its own name at once, never visible
    // half-way; an existing one is replaced by renaming a second link.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      ::close(fd_);
      fd_ = -1;
      return true;
    }
    if (errno != EEXIST) {
      error = SystemError();
      return false;
    }
    for (;;) {
      std::string name = TempName(folder_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_name_ = std::move(name);
        break;
      }
      if (errno != EEXIST) {
        error = SystemError();
        return false;
      }
    }
  }
  if (::rename(temp_name_.c_str(), target_.c_str()) != 0) {
    error = SystemError();
    ::unlink(temp_name_.c_str());
    temp_name_.clear();
    ReleaseNamedTemp();
    return false;
  }
  temp_name_.clear();
  ReleaseNamedTemp();
  ::close(fd_);
  fd_ = -1;
  return true;
}

}  // namespace Quillon::Tools
