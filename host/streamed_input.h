// SPDX-License-Identifier: MIT
// An input that cannot seek (standard input, a FIFO, a character device) read
// only as far as some stream has asked. The bytes read so far are kept, so
// every stream can start again at byte 0, and reading past them pulls the
// next piece from the descriptor. An endless input costs only what the
// requests read of it.
//
// Once the owner has said that no stream opened from now on needs the input
// from byte 0 (ReleaseReadBytes, before the last pass opens its stream), the
// bytes every open stream has read past are let go a piece at a time, but for
// the first piece, which stays for messages that quote the opening of the
// input. A pass through the whole input then costs a piece or two of memory,
// whatever its length.
#pragma once

#include <cstdint>
#include <deque>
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

  // Reads `fd`, which stays the caller's. A descriptor in non-blocking mode is
  // waited on (poll) whenever it has nothing to give yet.
  explicit StreamedInput(int fd) noexcept : fd_(fd) {}
  StreamedInput(const StreamedInput&) = delete;
  StreamedInput& operator=(const StreamedInput&) = delete;
  ~StreamedInput();

  // Reads ahead until `count` bytes are held or the data ends; whether
  // `count` bytes are held. Bytes read ahead are kept until a stream passes
  // them.
  [[nodiscard]] bool HoldsAtLeast(std::uint64_t count);

  // The held bytes from `position` to the end of its piece, read from the
  // descriptor first when `position` is where the held bytes end. Empty at
  // the end of data, for a position past it, and in a piece let go.
  [[nodiscard]] std::span<const std::uint8_t> BytesAt(std::uint64_t position);

  // The bytes read so far: the whole input once `ended()`.
  [[nodiscard]] std::uint64_t held() const noexcept { return held_; }
  // Whether a read met the end of data or failed.
  [[nodiscard]] bool ended() const noexcept { return ended_; }
  // The errno of the read that failed, 0 when none did.
  [[nodiscard]] int read_error() const noexcept { return read_error_; }

  // A read stream from byte 0, closed with StreamClose; this input must
  // outlive it. Null when memory is short.
  [[nodiscard]] KernelStream* NewStream();

  // From now on, a piece before the windows of all open streams is let go
  // (the first piece never is, nor the one being filled); with no stream
  // open, so are the bytes HoldsAtLeast reads ahead. A stream opened later
  // reads the first piece, and after it only what no stream has passed yet;
  // a stream that seeks back into a piece let go reads the end of data there.
  void ReleaseReadBytes() noexcept;

  // The pieces held in memory now (for tests and measurements).
  [[nodiscard]] std::size_t pieces_in_memory() const noexcept;

  class Reader;  // the streams, which tell this input where they stand

 private:
  // Reads the next piece from the descriptor; false once the data has ended.
  bool Pull();
  [[nodiscard]] bool AddPiece() noexcept;
  // Lets go of the pieces no open stream can still read.
  void Release() noexcept;
  void Forget(const Reader* reader) noexcept;

  // Piece `index`, null when it has been let go.
  [[nodiscard]] std::uint8_t* Piece(std::uint64_t index) const noexcept;

  int fd_;
  std::unique_ptr<std::uint8_t[]> first_;  // piece 0
  // Pieces first_kept_ on, while they are held.
  std::deque<std::unique_ptr<std::uint8_t[]>> rest_;
  std::uint64_t first_kept_ = 1;
  std::uint64_t pieces_ = 0;  // pieces ever read into
  std::uint64_t held_ = 0;
  bool ended_ = false;
  int read_error_ = 0;
  std::vector<const Reader*> readers_;  // the open streams
  bool releasing_ = false;              // ReleaseReadBytes has been called
};

}  // namespace Quillon::Host
