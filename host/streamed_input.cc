// SPDX-License-Identifier: MIT
#include "quillon-xpm/host/streamed_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace Quillon::Host {
namespace {

using Quillon::Kernel::Codecs::SeekOrigin;

// A stream over a StreamedInput. Its read window is the rest of one held
// piece, so StreamRead's one-byte path runs on it unchanged; ReadSlow moves
// the window on to the next held bytes, reading them first where needed.
//
// Seeking never reads. Seek to Begin + offset sets the position, past the
// data or not (reads there give nothing), as lseek does on a file. Seek to
// End knows the size only once the input has ended; before that, learning it
// would mean reading the rest of an input that may never end, so the stream
// is put "at the end": reads give nothing until the next seek, and the
// answer is -1, what lseek answers on a pipe.
class StreamedReader final : public KernelStream {
 public:
  explicit StreamedReader(StreamedInput& input) noexcept : input_(input) {}

  std::uint32_t ReadSlow(std::uint8_t* buffer, std::uint32_t count) override {
    return ReadThroughWindow(*this, buffer, count, [this] { return Advance(); });
  }

  std::uint32_t WriteSlow(const char*, std::uint32_t) override { return 0; }

  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    if (origin == SeekOrigin::End && !input_.ended()) {
      MoveTo(0);
      at_end_ = true;
      return -1;
    }
    const auto base = origin == SeekOrigin::End ? static_cast<std::int64_t>(input_.held()) : 0;
    const std::int64_t target = SeekTarget(base, offset);
    if (target < 0) return -1;
    MoveTo(static_cast<std::uint64_t>(target));
    return target;
  }

  bool Finish() override { return true; }

 private:
  bool Advance() {
    if (at_end_) return false;
    const std::span<const std::uint8_t> bytes = input_.BytesAt(window_end_);
    if (bytes.empty()) return false;
    read_next = bytes.data();
    read_limit = bytes.data() + bytes.size();
    window_end_ += bytes.size();
    return true;
  }

  void MoveTo(std::uint64_t position) noexcept {
    read_next = read_limit = nullptr;
    window_end_ = position;
    at_end_ = false;
  }

  StreamedInput& input_;
  std::uint64_t window_end_ = 0;  // the input position read_limit stands for
  bool at_end_ = false;
};

}  // namespace

bool StreamedInput::HoldsAtLeast(std::uint64_t count) {
  while (held_ < count) {
    if (!Pull()) return false;
  }
  return true;
}

std::span<const std::uint8_t> StreamedInput::BytesAt(std::uint64_t position) {
  while (position >= held_) {
    if (!Pull()) return {};
  }
  const auto piece = static_cast<std::size_t>(position / kPieceSize);
  if (pieces_[piece] == nullptr) return {};  // released
  const std::uint64_t piece_end = std::min<std::uint64_t>((piece + 1) * std::uint64_t{kPieceSize}, held_);
  return {pieces_[piece].get() + position % kPieceSize,
          static_cast<std::size_t>(piece_end - position)};
}

bool StreamedInput::AddPiece() noexcept {
  std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[kPieceSize]);
  if (piece == nullptr) return false;
  try {
    pieces_.push_back(std::move(piece));
  } catch (const std::bad_alloc&) {
    return false;  // push_back left `piece` ours, and it is freed
  }
  return true;
}

bool StreamedInput::Pull() {
  if (ended_) return false;
  if (held_ == pieces_.size() * std::uint64_t{kPieceSize} && releasing_) {
    // The full pieces are behind every reader: let them go but the first.
    for (; released_to_ < pieces_.size(); ++released_to_) pieces_[released_to_].reset();
  }
  if (held_ == pieces_.size() * std::uint64_t{kPieceSize} && !AddPiece()) {
    ended_ = true;
    read_error_ = ENOMEM;
    return false;
  }
  const std::size_t used = static_cast<std::size_t>(held_ % kPieceSize);
  for (;;) {
    const ssize_t got = ::read(fd_, pieces_.back().get() + used, kPieceSize - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_error_ = errno;
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    held_ += static_cast<std::uint64_t>(got);
    return true;
  }
}

KernelStream* StreamedInput::NewStream() { return new (std::nothrow) StreamedReader(*this); }

}  // namespace Quillon::Host
