// SPDX-License-Identifier: MIT
#include "tools/output/standard_streams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/output/messages.h"
#include "tools/output/output_file.h"

namespace Quillon::Tools {
namespace {

// The first error of a write to standard output or of its close; 0 while none.
int g_output_error = 0;
// The C library's own stdout, put back once the checked one is closed.
std::FILE* g_library_stdout = nullptr;

void Note(int code) {
  if (g_output_error == 0) g_output_error = code;
}

// stdout's writes.
ssize_t WriteOut(void*, const char* data, std::size_t size) {
  const ssize_t done = WriteWhole(STDOUT_FILENO, data, size);
  if (done < static_cast<ssize_t>(size)) Note(errno);
  return done;
}

int CloseOut(void*) {
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR) {
    Note(errno);
    return -1;
  }
  return 0;
}

// Puts a stand-in at descriptor `fd` when it is closed: a descriptor open
// for the other direction only, on which every read or write fails (EBADF).
void StandInIfClosed(int fd) {
  if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return;
  const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
  if (opened >= 0 && opened != fd) {
    ::dup2(opened, fd);
    ::close(opened);
  }
}

}  // namespace

void SetUpStandardStreams() {
  // Lowest first: open gives the lowest free descriptor.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) StandInIfClosed(fd);
  ::signal(SIGXFSZ, SIG_IGN);
  // glibc's stdout is a variable a program may set; the stream that keeps
  // the write errors replaces it, buffered as stdout is.
  const cookie_io_functions_t functions{nullptr, WriteOut, nullptr, CloseOut};
  std::FILE* out = ::fopencookie(nullptr, "w", functions);
  if (out == nullptr) return;  // stdout stays, its errors seen by ferror alone
  std::setvbuf(out, nullptr, StandardOutputIsTerminal() ? _IOLBF : _IOFBF, BUFSIZ);
  g_library_stdout = stdout;
  stdout = out;
}

int FinishStandardOutput(int status) {
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const bool closed = std::fclose(stdout) == 0;
  // Whatever writes to stdout later (nothing should) meets a closed descriptor.
  stdout = g_library_stdout != nullptr ? g_library_stdout : stdout;
  if (!failed && closed && g_output_error == 0) return status;
  std::fprintf(stderr, "xpmconv: standard output: %s\n",
               std::strerror(g_output_error != 0 ? g_output_error : EIO));
  return status == kExitOk ? kExitFailed : status;
}

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace Quillon::Tools
