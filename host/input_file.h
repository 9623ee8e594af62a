// SPDX-License-Identifier: MIT
// One input for a request pair: the file is opened once, and both the
// information request and the load read that same open file, so renaming or
// replacing the name in between cannot change what is loaded.
//
// A regular file stays open as a descriptor, and every stream handed out is a
// new stream on it that starts at the beginning. A regular file of at most
// kWholeReadBytes (an icon) is read whole, once, by the first stream asked
// for, and every stream reads those bytes from memory: a request pair costs
// one read of it. Standard input ("-") and
// any other file that cannot seek (a FIFO, a character device) is read only
// as far as the requests ask (StreamedInput): the bytes read so far are kept
// for the next stream, which starts at byte 0 too, and an endless input costs
// no more memory than what was read of it.
//
// Keeping those bytes is what lets every stream start at byte 0; a host that
// knows which stream is the last to need that says so with ReleaseReadBytes()
// before it opens that stream. From then on, what every open stream has read
// past is let go (but for the first 64 KiB), so that the last pass costs a
// piece or two of memory however long the input is:
//   - an information request and then a load: ReleaseReadBytes() after the
//     information request's stream is closed, before the load;
//   - a reader that goes through the input twice: ReleaseReadBytes() before
//     the second pass opens its stream.
// A stream still open holds back what it has not passed, so no stream ever
// loses bytes ahead of it. Streams opened later (to quote the input's opening
// in a message) read the first 64 KiB as before.
//
// A read that fails is recorded (read_error), and so is a stream that cannot
// be opened, so that a host can tell a failure of the system (EIO, EMFILE,
// ENOMEM) from what the file holds: a stream reads a failed read as the end
// of data.

#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "quillon-xpm/host/stream.h"
#include "quillon-xpm/host/streamed_input.h"

namespace Quillon::Host {

class InputFile {
 public:
  static constexpr std::uint64_t kWholeReadBytes = std::uint64_t{64} << 10;

  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens `path`, "-" being standard input. False with the reason in `error`:
  // "is a directory", or the system's text ("No such file or directory",
  // "Permission denied").
  [[nodiscard]] bool Open(const std::string& path, std::string& error);

  // A new read stream over the whole input from its first byte, closed with
  // StreamClose; it must not outlive this InputFile. Null when no descriptor
  // or memory is left (read_error says which). For an input that cannot
  // seek, the streams share what was read of it: use them on one thread.
  [[nodiscard]] KernelStream* NewStream() const;

  // Redirects whose Open ignores the name and hands out NewStream(): the
  // load's redirects after an information request on another NewStream().
  // They point at this InputFile, which must outlive them.
  [[nodiscard]] KernelCodecsRedirects Redirects() const;

  // Whether the input holds at least `count` bytes: a regular file's size
  // answers; an input that cannot seek is read ahead until it holds `count`
  // bytes or its data ends, so the question never reads more than `count`
  // bytes of it (beyond what was read already).
  [[nodiscard]] bool HoldsAtLeast(std::uint64_t count) const;

  // The bytes known to be in the input: a regular file's size; for an input
  // that cannot seek, the bytes read so far, which are all of it once
  // HoldsAtLeast has answered false.
  [[nodiscard]] std::uint64_t held() const noexcept;

  // The stream opened next is the last that needs the input from byte 0;
  // see above. Nothing changes for a regular file, which is read again from
  // the disk.
  void ReleaseReadBytes() const noexcept;

  // Whether the input cannot seek and is read as asked.
  [[nodiscard]] bool streamed() const noexcept { return streamed_ != nullptr; }

  // The errno of the first read that failed, or of a stream that could not
  // be opened; 0 when none did.
  [[nodiscard]] int read_error() const noexcept;

  // Whether `status` (of another path, or of standard output) is this very
  // file: same device and inode. For standard input, only when it is a
  // regular file.
  [[nodiscard]] bool IsFile(const struct stat& status) const noexcept;

 private:
  // Keeps `code` in read_error_ unless an earlier failure is there.
  void Note(int code) const noexcept;
  // Makes `fd` (status_ says what it is) an input read as asked.
  [[nodiscard]] bool Stream(int fd, std::string& error);
  // A small regular file read whole into whole_, the first time; false when
  // it is larger, or the read failed or came short (its streams then read
  // the file, and meet what the read met).
  [[nodiscard]] bool ReadWhole() const;

  int fd_ = -1;  // the descriptor opened by name; -1 for standard input
  // What was read of an input that cannot seek; the streams handed out
  // change it, which is no change to the input itself.
  std::unique_ptr<StreamedInput> streamed_;
  std::uint64_t size_ = 0;  // a regular file's
  // A small regular file's bytes, read once; the streams read them, which is
  // no change to the input itself.
  mutable std::unique_ptr<std::uint8_t[]> whole_;
  mutable bool whole_tried_ = false;
  // The first failure of a regular file's streams, or of NewStream; the
  // streams write it, which is no change to the input itself.
  mutable int read_error_ = 0;
  struct stat status_ {};
  bool have_status_ = false;  // status_ holds the input's
};

}  // namespace Quillon::Host
