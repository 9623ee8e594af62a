// SPDX-License-Identifier: MIT
#include "quillon-xpm/host/streamed_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace Quillon::Host {

using Quillon::Kernel::Codecs::SeekOrigin;

// A stream over a StreamedInput. Its read window is the rest of one held
// piece, so StreamRead's one-byte path runs on it unchanged; ReadSlow moves
// the window on to the next held bytes, reading them first where needed.
//
// Seeking never reads. Seek to Begin + offset sets the position, past the
// data or not (reads there give nothing), as lseek does on a file. Seek to
// End knows the size only once the input has ended; before that, learning it
// would mean reading the rest of an input that may never end, so the answer
// is -1, what lseek answers on a pipe. A seek that fails leaves the position
// where it was.
class StreamedInput::Reader final : public KernelStream {
 public:
  explicit Reader(StreamedInput& input) noexcept : input_(input) {}
  ~Reader() override { input_.Forget(this); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::uint32_t ReadSlow(std::uint8_t* buffer, std::uint32_t count) override {
    return ReadThroughWindow(*this, buffer, count, [this] { return Advance(); });
  }

  std::uint32_t WriteSlow(const char*, std::uint32_t) override { return 0; }

  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    if (origin == SeekOrigin::End && !input_.ended()) return -1;
    const auto base = origin == SeekOrigin::End ? static_cast<std::int64_t>(input_.held()) : 0;
    const std::int64_t target = SeekTarget(base, offset);
    if (target < 0) return -1;
    read_next = read_limit = nullptr;
    window_end_ = window_start_ = static_cast<std::uint64_t>(target);
    input_.Release();
    return target;
  }

  bool Finish() override { return true; }

  // The first input position this stream may still read without seeking.
  [[nodiscard]] std::uint64_t window_start() const noexcept { return window_start_; }

 private:
  bool Advance() {
    const std::span<const std::uint8_t> bytes = input_.BytesAt(window_end_);
    if (bytes.empty()) return false;
    read_next = bytes.data();
    read_limit = bytes.data() + bytes.size();
    window_start_ = window_end_;
    window_end_ += bytes.size();
    input_.Release();
    return true;
  }

  StreamedInput& input_;
  std::uint64_t window_start_ = 0;  // the input position of the window's first byte
  std::uint64_t window_end_ = 0;    // the input position read_limit stands for
};

StreamedInput::~StreamedInput() = default;

std::uint8_t* StreamedInput::Piece(std::uint64_t index) const noexcept {
  if (index == 0) return first_.get();
  if (index < first_kept_ || index - first_kept_ >= rest_.size()) return nullptr;
  return rest_[static_cast<std::size_t>(index - first_kept_)].get();
}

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
  const std::uint64_t index = position / kPieceSize;
  const std::uint8_t* piece = Piece(index);
  if (piece == nullptr) return {};
  const std::uint64_t piece_end = std::min<std::uint64_t>((index + 1) * kPieceSize, held_);
  return {piece + position % kPieceSize, static_cast<std::size_t>(piece_end - position)};
}

bool StreamedInput::AddPiece() noexcept {
  std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[kPieceSize]);
  if (piece == nullptr) return false;
  if (pieces_ == 0) {
    first_ = std::move(piece);
  } else {
    try {
      rest_.push_back(std::move(piece));
    } catch (const std::bad_alloc&) {
      return false;  // push_back left `piece` ours, and it is freed
    }
  }
  ++pieces_;
  return true;
}

bool StreamedInput::Pull() {
  if (ended_) return false;
  if (held_ == pieces_ * kPieceSize && !AddPiece()) {
    ended_ = true;
    read_error_ = ENOMEM;
    return false;
  }
  Release();
  const std::size_t used = static_cast<std::size_t>(held_ % kPieceSize);
  std::uint8_t* piece = Piece(pieces_ - 1);
  for (;;) {
    const ssize_t got = ::read(fd_, piece + used, kPieceSize - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && WaitUntilReady(fd_, POLLIN)) continue;
    if (got < 0) read_error_ = errno;
    if (got <= 0) {
      ended_ = true;
      return false;
    }
    held_ += static_cast<std::uint64_t>(got);
    return true;
  }
}

KernelStream* StreamedInput::NewStream() {
  try {
    readers_.reserve(readers_.size() + 1);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  Reader* reader = new (std::nothrow) Reader(*this);
  if (reader == nullptr) return nullptr;
  readers_.push_back(reader);
  return reader;
}

void StreamedInput::Forget(const Reader* reader) noexcept {
  const auto at = std::find(readers_.begin(), readers_.end(), reader);
  if (at != readers_.end()) readers_.erase(at);
  Release();
}

void StreamedInput::ReleaseReadBytes() noexcept {
  releasing_ = true;
  Release();
}

void StreamedInput::Release() noexcept {
  if (!releasing_ || pieces_ == 0) return;
  std::uint64_t needed = pieces_ - 1;  // the piece being filled stays
  for (const Reader* reader : readers_) {
    needed = std::min(needed, reader->window_start() / kPieceSize);
  }
  while (first_kept_ < needed && !rest_.empty()) {
    rest_.pop_front();
    ++first_kept_;
  }
}

std::size_t StreamedInput::pieces_in_memory() const noexcept {
  return (first_ != nullptr ? 1 : 0) + rest_.size();
}

}  // namespace Quillon::Host
