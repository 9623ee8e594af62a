// SPDX-License-Identifier: MIT
// One zlib stream (RFC 1950) compressed in pieces side by side: the data is
// cut into pieces of kPieceBytes, each compressed on a worker thread by
// libdeflate, whose raw deflate stream of a piece ends in a final block.
// Every piece but the last is made a link of one stream: its final block's
// BFINAL bit is cleared (the block found by inflating the piece, block by
// block) and an empty stored block follows it, as a sync flush would end it,
// which byte-aligns it. The pieces, joined in order behind the zlib header
// and followed by the Adler-32 of the whole data, are one valid stream a few
// tenths of a percent larger than libdeflate's one pass of the same level:
// matches do not reach back across a cut.
//
// The output depends only on the data and the level, never on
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
  // Input bytes of a piece.
  static constexpr std::size_t kPieceBytes = std::size_t{512} << 10;

  // Takes compressed bytes in order; false stops the stream (the sink keeps
  // its own reason).
  using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

  // libdeflate's `level` (1 to 12); up to `workers` threads compress, none
  // meaning the caller's own.
  PieceDeflate(int level, unsigned workers, Sink sink);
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
  std::size_t out_bytes_ = 0;    // room for a piece's compressed form
  bool stopping_ = false;
  std::uint32_t adler_ = 1;  // of the data emitted so far
  std::string error_;
};

}  // namespace Quillon::Tools
