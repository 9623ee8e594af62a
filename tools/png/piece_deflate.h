// SPDX-License-Identifier: MIT
// One zlib stream (RFC 1950) compressed in pieces side by side: the data is
// cut into pieces of kPieceBytes, each compressed by zlib's raw deflate on a
// worker thread, primed with the 32 KiB before it (so that matches reach
// across the cut as in one stream) and ended with a sync flush (an empty
// stored block, which byte-aligns it), the last one with the final block.
// The pieces, joined in order behind the zlib header and followed by the
// Adler-32 of the whole data, are one valid stream of about the size that
// zlib makes in one pass: the priming leaves a few bytes a piece.
//
// The output depends only on the data, the level and the strategy, never on
// the number of workers or on their timing. Memory is bounded: a few pieces
// in flight, each with its input and its compressed output (about 1 MiB a
// worker), whatever the data's size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Quillon::Tools {

class PieceDeflate {
 public:
  // Input bytes of a piece, and the window each piece is primed with.
  static constexpr std::size_t kPieceBytes = std::size_t{512} << 10;
  static constexpr std::size_t kWindowBytes = std::size_t{32} << 10;

  // Takes compressed bytes in order; false stops the stream (the sink keeps
  // its own reason).
  using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

  // zlib's `level` (1 to 9) and `strategy` (Z_DEFAULT_STRATEGY, Z_FILTERED);
  // up to `workers` threads compress, none meaning the caller's own.
  PieceDeflate(int level, int strategy, unsigned workers, Sink sink);
  PieceDeflate(const PieceDeflate&) = delete;
  PieceDeflate& operator=(const PieceDeflate&) = delete;
  // Stops the workers; what has not been emitted is dropped.
  ~PieceDeflate();

  // Allocates the pieces and starts the workers (fewer when the system has
  // no more threads to give). False with error() "out of memory".
  [[nodiscard]] bool Start();

  // The next `size` bytes of data.
  [[nodiscard]] bool Append(const std::uint8_t* data, std::size_t size);

  // After the last data: the rest of the stream, its trailer included, handed
  // to the sink.
  [[nodiscard]] bool Finish();

  // Why Start, Append or Finish failed; empty when the sink refused.
  [[nodiscard]] const std::string& error() const noexcept { return error_; }

 private:
  struct Piece;
  class Deflater;

  // Hands the piece being filled to the workers and starts the next one.
  bool Submit(bool last);
  // Waits for the oldest piece in flight and hands its output to the sink.
  bool EmitOldest();
  void Work();
  bool Fail(std::string why);

  const int level_;
  const int strategy_;
  const unsigned workers_wanted_;
  Sink sink_;
  std::vector<Piece> pieces_;
  std::unique_ptr<Deflater> own_;  // compresses when no worker runs
  std::vector<std::jthread> workers_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable piece_done_;
  std::uint64_t submitted_ = 0;  // pieces handed over; the one being filled is next
  std::uint64_t taken_ = 0;      // pieces a worker has started
  std::uint64_t emitted_ = 0;    // pieces handed to the sink
  bool stopping_ = false;
  std::uint32_t adler_ = 1;  // of the data emitted so far
  std::string error_;
};

}  // namespace Quillon::Tools
