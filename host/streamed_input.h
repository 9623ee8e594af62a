// SPDX-License-Identifier: MIT
// An input that cannot seek (standard input, a FIFO, a character device) read
// only as far as some stream has asked. The bytes read so far are kept, so
// every stream can start again at byte 0, and reading past them pulls the
// next piece from the descriptor. An endless input costs only what the
// requests read of it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quillon-xpm/host/stream.h"

namespace Quillon::Host {

class StreamedInput {
 public:
  // The bytes are kept in pieces of this size that never move, so a stream's
  // read window stays valid while other streams read further.
  static constexpr std::size_t kPieceSize = 64 * 1024;

  // Reads `fd`, which stays the caller's.
  explicit StreamedInput(int fd) noexcept : fd_(fd) {}
  StreamedInput(const StreamedInput&) = delete;
  StreamedInput& operator=(const StreamedInput&) = delete;

  // Reads ahead until `count` bytes are held or the data ends; whether
  // `count` bytes are held.
  [[nodiscard]] bool HoldsAtLeast(std::uint64_t count);

  // The held bytes from `position` to the end of its piece, read from the
  // descriptor first when `position` is where the held bytes end. Empty at
  // the end of data, for a position past it, and in a released piece.
  [[nodiscard]] std::span<const std::uint8_t> BytesAt(std::uint64_t position);

  // From now on, each read of a new piece from the descriptor lets go of
  // the pieces before it but the first (InputFile::ReleaseReadBytes): a
  // stream asks for a new piece only once it has read all that is held, and
  // HoldsAtLeast must then be asked only while no stream reads.
  void ReleaseReadBytes() noexcept { releasing_ = true; }

  // The bytes read so far: the whole input once `ended()`.
  [[nodiscard]] std::uint64_t held() const noexcept { return held_; }
  // Whether a read met the end of data or failed.
  [[nodiscard]] bool ended() const noexcept { return ended_; }
  // The errno of the read that failed, 0 when none did.
  [[nodiscard]] int read_error() const noexcept { return read_error_; }

  // A read stream from byte 0, closed with StreamClose; this input must
  // outlive it. Null when memory is short.
  [[nodiscard]] KernelStream* NewStream();

 private:
  // Reads the next piece from the descriptor; false once the data has ended.
  bool Pull();
  [[nodiscard]] bool AddPiece() noexcept;

  int fd_;
  std::vector<std::unique_ptr<std::uint8_t[]>> pieces_;
  std::uint64_t held_ = 0;
  bool ended_ = false;
  int read_error_ = 0;
  bool releasing_ = false;
  std::size_t released_to_ = 1;  // pieces [1, released_to_) are let go
};

}  // namespace Quillon::Host
