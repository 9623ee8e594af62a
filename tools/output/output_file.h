// SPDX-License-Identifier: MIT
// Where xpmconv writes an output, by what OUT is:
// - "-": standard output, written directly;
// - a regular file, or nothing yet: written whole or not at all, through an
//   unnamed temporary file in the same folder that is put in place under the
//   name only once everything is written. A new file gets 0666 less the
//   umask, an existing one keeps its mode. A replacement is flushed to the
//   disk (fdatasync) before it is renamed over the old file; a new file is
//   not waited for;
// - a symbolic link: followed, and its target replaced in the same way (the
//   link stays);
// - any other existing file (a character device, a FIFO, a socket): opened and
//   written directly, never replaced. A FIFO that no process has open for
//   reading is refused rather than waited on.
// OUT that is the input file itself is refused.
//
// No temporary file is visible or left behind when SIGINT, SIGTERM or SIGHUP
// ends the program: the unnamed file disappears with the process, and the
// signals wait while it is linked in. Where the file system has no unnamed
// files, a named one (".xpmconv-XXXXXX", short enough for any folder a name
// fits in) is removed by a handler of those signals, also when a batch's
// second signal ends the program; outputs written on several threads at once
// take turns to have one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "quillon-xpm/host/input_file.h"

namespace Quillon::Tools {

// Writes all of `size` bytes to `fd`, again after EINTR, waiting (poll) while
// a non-blocking one is full. The bytes written: fewer than `size` (-1 for
// none) with errno set when a write failed.
[[nodiscard]] ssize_t WriteWhole(int fd, const char* data, std::size_t size);

class OutputFile {
 public:
  enum class Temporary { kUnnamedIfPossible, kNamed };

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Prepares `path` for writing. `input`, when given, is the file the command
  // reads. False with a one-line reason in `error`.
  [[nodiscard]] bool Open(const std::string& path, const Quillon::Host::InputFile* input,
                          std::string& error, Temporary temporary = Temporary::kUnnamedIfPossible);

  // The descriptor the output is written to; it stays with this object.
  [[nodiscard]] int fd() const noexcept { return fd_; }

  // A buffered stream that writes to fd() (whole, as WriteWhole), made
  // without a system call; fclose flushes it and leaves the descriptor open.
  // Closed before Commit. Null when memory is short.
  [[nodiscard]] std::FILE* OpenStream() const noexcept;

  // Ends the output: puts a temporary file in place, or closes the direct
  // one. False with the reason in `error`; the old file is then untouched.
  [[nodiscard]] bool Commit(std::string& error);

 private:
  // Any other existing file: a character device, a FIFO (refused when no
  // process reads it), a socket.
  [[nodiscard]] bool OpenDirect(const std::string& path, std::string& error);
  [[nodiscard]] bool OpenStandardOutput(const Quillon::Host::InputFile* input,
                                        std::string& error);
  [[nodiscard]] bool OpenTemporary(Temporary temporary, std::string& error);
  // Gives the temporary file the old file's mode (and, for root, its owner
  // and group), or a new file's.
  [[nodiscard]] bool KeepOwnerAndMode(std::string& error);
  [[nodiscard]] bool LinkInPlace(std::string& error);
  // The folder as a path ("." for the current one), and opened as
  // folder_fd_ unless it is already; false with errno.
  [[nodiscard]] const char* FolderPath() const noexcept;
  [[nodiscard]] bool OpenFolder();
  // fdatasync; false with the reason in `error`.
  [[nodiscard]] bool DataOnDisk(std::string& error);
  [[nodiscard]] bool CloseChecked(std::string& error);
  // Ends this output's turn to have the named temporary file, if it has one;
  // with EndingCleanupLock() held.
  void ReleaseNamedTemp();

  std::string folder_;     // the folder of the file that gets the data (a link's
                           // target), with a trailing '/' unless empty
  std::string name_;       // that file's name in it
  std::string temp_name_;  // the named temporary file in it, while one exists
  int folder_fd_ = -1;     // the folder, which every name above is relative to, once
                           // opened (a new file linked in by its path may not need it)
  int fd_ = -1;
  bool replace_ = false;     // through a temporary file
  bool unnamed_ = false;     // ... that has no name yet
  int mode_ = -1;            // the existing file's mode, or -1 for a new file
  struct stat existing_ {};  // the existing file's status
  bool named_turn_ = false;  // this output's turn to have the named temporary file
};

}  // namespace Quillon::Tools
