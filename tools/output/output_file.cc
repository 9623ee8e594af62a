// SPDX-License-Identifier: MIT
#include "tools/output/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

#include "tools/output/ending_signals.h"

namespace Quillon::Tools {
namespace {

constexpr int kMaxLinkHops = 40;
constexpr const char* kTempPrefix = ".xpmconv-";

// The named temporary file the signal handler removes: its name in the folder
// open as g_named_folder. Process-wide because a signal handler can reach
// nothing else; it knows one, so outputs written on several threads take
// turns to have one (TakeNamedTurn).
char g_named_temp[NAME_MAX + 1] = {};
int g_named_folder = -1;
volatile std::sig_atomic_t g_have_named_temp = 0;
struct sigaction g_previous[std::size(kEndingSignals)] = {};

extern "C" void RemoveTempAndEnd(int signal_number) {
  if (g_have_named_temp != 0) ::unlinkat(g_named_folder, g_named_temp, 0);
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

// With EndingCleanupLock() held.
void ForgetNamedTemp() {
  if (g_have_named_temp == 0) return;
  g_have_named_temp = 0;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], &g_previous[i], nullptr);
  }
}

[[nodiscard]] bool RememberNamedTemp(int folder, const std::string& name) {
  if (name.size() >= sizeof g_named_temp) return false;
  std::memcpy(g_named_temp, name.c_str(), name.size() + 1);
  g_named_folder = folder;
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

// The last part of `path`, the name in its folder.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// How a message names `folder` (FolderOf's answer).
std::string FolderText(const std::string& folder) {
  if (folder.empty()) return "the current folder";
  return "folder " + (folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder);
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

// Links the unnamed file open as `fd` in under `name` (in `folder`, or by its
// path when that is AT_FDCWD): by the descriptor itself where the kernel lets
// its opener (AT_EMPTY_PATH, no path walk), else through /proc/self/fd. 0, or
// -1 with errno.
int LinkUnnamed(int fd, int folder, const char* name) {
  // Kernels that keep AT_EMPTY_PATH to CAP_DAC_READ_SEARCH answer ENOENT;
  // asked until the first such answer.
  static std::atomic<bool> by_descriptor{true};
  if (by_descriptor.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;
    by_descriptor.store(false, std::memory_order_relaxed);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW);
}

// A name for a temporary file, ".xpmconv-" and six random letters.
std::string TempName() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string name = kTempPrefix;
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

}  // namespace

ssize_t WriteWhole(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<std::size_t>(put);
  }
  return static_cast<ssize_t>(done);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  {
    const std::lock_guard<std::mutex> lock(EndingCleanupLock());
    if (!temp_name_.empty()) ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
    ReleaseNamedTemp();
  }
  if (folder_fd_ >= 0) ::close(folder_fd_);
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
  // A name that is no symbolic link answers lstat as stat; for a link, the
  // kernel follows the links to what OUT is (also through /proc's links to
  // open descriptors, whose targets are no paths).
  struct stat status {};
  int found = ::lstat(path.c_str(), &status);
  const bool link = found == 0 && S_ISLNK(status.st_mode);
  if (link) found = ::stat(path.c_str(), &status);
  if (found != 0) {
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
    return OpenDirect(path, error);
  } else if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
    // As cp and convert: a file the user may not write is not replaced
    // either, though the folder would allow it.
    error = "is read-only; not replaced";
    return false;
  } else {
    existing_ = status;
    mode_ = static_cast<int>(status.st_mode & 07777);
  }
  // A regular file, or none yet: replaced under the name the links lead to.
  // All that follows works in the folder's descriptor, so that a path that
  // fits a new file fits its replacement too.
  std::string target = path;
  if (link && !FollowLinks(path, target, error)) {
    error = "cannot create: " + error;
    return false;
  }
  replace_ = true;
  folder_ = FolderOf(target);
  name_ = NameOf(target);
  // A replacement works with names in the folder from the start; a new file
  // needs the folder only if it has to fall back on a named one.
  if (mode_ >= 0 && !OpenFolder()) {
    error = "cannot create: " + SystemError();
    return false;
  }
  if (!OpenTemporary(temporary, error)) {
    const std::string verb = mode_ >= 0 ? "cannot replace: " : "cannot create: ";
    // The folder, not the file, is what the user may not write.
    error = ::faccessat(AT_FDCWD, FolderPath(), W_OK, AT_EACCESS) != 0 && errno == EACCES
                ? verb + FolderText(folder_) + " is not writable (" + error + ")"
                : verb + error;
    return false;
  }
  return true;
}

const char* OutputFile::FolderPath() const noexcept {
  return folder_.empty() ? "." : folder_.c_str();
}

bool OutputFile::OpenFolder() {
  if (folder_fd_ >= 0) return true;
  do {
    folder_fd_ = ::open(FolderPath(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (folder_fd_ < 0 && errno == EINTR);
  return folder_fd_ >= 0;
}

std::FILE* OutputFile::OpenStream() const noexcept {
  // The descriptor rides in the cookie's pointer.
  constexpr auto write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
    const ssize_t done = WriteWhole(static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)),
                                    data, size);
    return done < 0 ? 0 : done;
  };
  const cookie_io_functions_t functions{nullptr, write, nullptr, nullptr};
  return ::fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd_)), "w", functions);
}

bool OutputFile::OpenDirect(const std::string& path, std::string& error) {
  // Without O_NONBLOCK, opening a FIFO waits for a reader, for ever if none
  // comes; with it, the open fails at once (ENXIO) when none is there. The
  // writes block as usual.
  do {
    fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    error = errno == ENXIO ? "cannot write: no process is reading the FIFO"
                           : "cannot open: " + SystemError();
    return false;
  }
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = "cannot open: " + SystemError();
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

bool OutputFile::OpenTemporary(Temporary temporary, std::string& error) {
  if (temporary == Temporary::kUnnamedIfPossible) {
    fd_ = folder_fd_ >= 0 ? ::openat(folder_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                          : ::openat(AT_FDCWD, FolderPath(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // The unnamed file is linked in by its descriptor or, where the kernel
    // keeps that to privileged callers, through its /proc/self/fd entry,
    // which every descriptor has where /proc is mounted: asked once a process.
    static const bool have_proc_fd = ::access("/proc/self/fd", F_OK) == 0;
    if (fd_ >= 0 && have_proc_fd) {
      unnamed_ = true;
      return KeepOwnerAndMode(error);
    }
    // Old kernels answer EISDIR, file systems without unnamed files EOPNOTSUPP.
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error = SystemError();
      return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  if (!OpenFolder()) {
    error = SystemError();
    return false;
  }
  TakeNamedTurn();
  named_turn_ = true;
  // The file and the handler that removes it come into being together, for
  // a signal on this thread and for a batch's second signal alike.
  const EndingSignalsHeld held;
  const std::lock_guard<std::mutex> lock(EndingCleanupLock());
  for (;;) {
    std::string name = TempName();
    fd_ = ::openat(folder_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      temp_name_ = std::move(name);
      break;
    }
    if (errno != EEXIST && errno != EINTR) {
      error = SystemError();
      return false;
    }
  }
  if (!RememberNamedTemp(folder_fd_, temp_name_)) {
    error = std::strerror(ENAMETOOLONG);
    return false;
  }
  return KeepOwnerAndMode(error);
}

bool OutputFile::KeepOwnerAndMode(std::string& error) {
  mode_t mode = 0;
  if (mode_ >= 0) {
    mode = static_cast<mode_t>(mode_);
    // Root keeps the old file's owner and group, as writing it in place
    // would; first, since a change of owner clears the set-id bits.
    if (::geteuid() == 0 && ::fchown(fd_, existing_.st_uid, existing_.st_gid) != 0) {
      error = SystemError();
      return false;
    }
  } else if (unnamed_) {
    return true;  // created with 0666 less the umask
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
  if (!replace_) return CloseChecked(error);
  // A file that replaces another is on the disk before the rename, so that a
  // crash leaves the old file or the new one whole. A new file is not waited
  // for: a crash may leave it short, but loses nothing that was there. One
  // that came under the name since Open is found by the unnamed file's link
  // (LinkInPlace); a named file is renamed over whatever is there, so it
  // looks first.
  struct stat existing {};
  const bool replacing =
      mode_ >= 0 || (!unnamed_ && ::fstatat(folder_fd_, name_.c_str(), &existing, 0) == 0);
  if (replacing && !DataOnDisk(error)) return false;
  return LinkInPlace(error);
}

bool OutputFile::DataOnDisk(std::string& error) {
  if (::fdatasync(fd_) == 0) return true;
  error = "cannot write: " + SystemError();
  return false;
}

// Closes the file before it is in place or once it is. A file system may
// report a lost write only here (NFS does), so a failure is a failed write.
bool OutputFile::CloseChecked(std::string& error) {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    error = "cannot write: " + SystemError();
    return false;
  }
  return true;
}

bool OutputFile::LinkInPlace(std::string& error) {
  // A second link made here has no handler to remove it: a batch's second
  // signal waits until it is renamed or gone.
  const EndingSignalsHeld held;
  const std::lock_guard<std::mutex> lock(EndingCleanupLock());
  if (unnamed_) {
    // A new file is linked in under its own name at once, never visible
    // half-way; an existing one is replaced by renaming a second link.
    const std::string path = folder_ + name_;  // without the folder's descriptor
    const bool linked = folder_fd_ >= 0 ? LinkUnnamed(fd_, folder_fd_, name_.c_str()) == 0
                                        : LinkUnnamed(fd_, AT_FDCWD, path.c_str()) == 0;
    if (linked) {
      // The name was free, so the file linked in is this one: a failed close
      // takes it out again and leaves the folder as it was.
      if (CloseChecked(error)) return true;
      if (folder_fd_ >= 0) {
        ::unlinkat(folder_fd_, name_.c_str(), 0);
      } else {
        ::unlink(path.c_str());
      }
      return false;
    }
    if (errno != EEXIST) {
      error = "cannot rename into place: " + SystemError();
      return false;
    }
    // A file came under the name since Open: it is replaced as one that was
    // there, on the disk first.
    if (!OpenFolder()) {
      error = "cannot rename into place: " + SystemError();
      return false;
    }
    if (mode_ < 0 && !DataOnDisk(error)) return false;
    for (;;) {
      std::string name = TempName();
      if (LinkUnnamed(fd_, folder_fd_, name.c_str()) == 0) {
        temp_name_ = std::move(name);
        break;
      }
      if (errno != EEXIST) {
        error = "cannot rename into place: " + SystemError();
        return false;
      }
    }
  }
  // Closed before the rename, so that a write the close reports lost leaves
  // the old file in place.
  const bool closed = CloseChecked(error);
  if (closed && ::renameat(folder_fd_, temp_name_.c_str(), folder_fd_, name_.c_str()) == 0) {
    temp_name_.clear();
    ReleaseNamedTemp();
    return true;
  }
  if (closed) error = "cannot rename into place: " + SystemError();
  ::unlinkat(folder_fd_, temp_name_.c_str(), 0);
  temp_name_.clear();
  ReleaseNamedTemp();
  return false;
}

}  // namespace Quillon::Tools
