// One input for a request pair: the file is opened once, and both the
// information request and the load read that same open file, so renaming or
// replacing the name in between cannot change what is loaded.
//
// A regular file stays open as a descriptor, and every stream handed out is a
// new stream on it that starts at the beginning. Standard input ("-") and
// any other file that cannot seek (a FIFO, a character device) is read whole
// into memory first, and the streams read that copy.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/stream.h"

namespace Quillon::Host {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens `path`, "-" being standard input. False with the reason in `error`:
  // "is a directory", or the system's text ("No such file or directory",
  // "Permission denied").
  [[nodiscard]] bool Open(const std::string& path, std::string& error);

  // A new read stream over the whole input from its first byte, closed with
  // StreamClose. Null when no descriptor or memory is left.
  [[nodiscard]] KernelStream* NewStream() const;

  // Redirects whose Open ignores the name and hands out NewStream(): the
  // load's redirects after an information request on another NewStream().
  // They point at this InputFile, which must outlive them.
  [[nodiscard]] KernelCodecsRedirects Redirects() const;

  // The input's size in bytes.
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }

  // Whether `status` (of another path) is this very file: same device and
  // inode. Never for an input read from standard input.
  [[nodiscard]] bool IsFile(const struct stat& status) const noexcept;

 private:
  [[nodiscard]] bool ReadWhole(int fd, std::string& error);

  int fd_ = -1;                      // a regular file's descriptor
  std::vector<std::uint8_t> bytes_;  // otherwise the whole input
  std::uint64_t size_ = 0;
  bool named_ = false;  // opened by its name, not standard input
  struct stat status_ {};
};

}  // namespace Quillon::Host
