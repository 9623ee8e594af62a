// SPDX-License-Identifier: MIT
#include "tools/png/piece_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

namespace Quillon::Tools {
namespace {

// Room for a piece's compressed form: zlib's bound for data that does not
// compress (compressBound), the sync flush's empty stored block, the zlib
// header before the first piece and the Adler-32 after the last.
constexpr std::size_t kOutBytes = PieceDeflate::kPieceBytes + (PieceDeflate::kPieceBytes >> 12) +
                                  (PieceDeflate::kPieceBytes >> 14) + 13 + 8 + 2 + 4;

// The zlib header of a 32 KiB window and `level`'s FLEVEL (RFC 1950).
void PutHeader(std::uint8_t* out, int level) noexcept {
  const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  const unsigned cmf = 0x78;
  unsigned flg = flevel << 6;
  flg += 31 - (cmf * 256 + flg) % 31;
  out[0] = static_cast<std::uint8_t>(cmf);
  out[1] = static_cast<std::uint8_t>(flg);
}

}  // namespace

struct PieceDeflate::Piece {
  std::unique_ptr<std::uint8_t[]> in;   // kWindowBytes of priming, then the data
  std::unique_ptr<std::uint8_t[]> out;  // kOutBytes
  std::size_t primed = 0;               // bytes of priming, which end at kWindowBytes
  std::size_t used = 0;                 // bytes of data
  std::size_t out_size = 0;
  std::uint32_t adler = 1;  // of the piece's data alone
  bool first = false;
  bool last = false;
  bool done = false;  // compressed, not yet emitted
  std::string error;
};

// One raw deflate stream, reset for every piece it compresses.
class PieceDeflate::Deflater {
 public:
  Deflater(int level, int strategy) : level_(level) {
    ok_ = deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, strategy) == Z_OK;
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ok_) deflateEnd(&stream_);
  }

  void Compress(Piece& piece) {
    if (!ok_) {
      piece.error = "out of memory";
      return;
    }
    const std::uint8_t* data = piece.in.get() + kWindowBytes;
    piece.adler = static_cast<std::uint32_t>(adler32_z(1, data, piece.used));
    std::size_t head = 0;
    if (piece.first) {
      PutHeader(piece.out.get(), level_);
      head = 2;
    }
    if (deflateReset(&stream_) != Z_OK ||
        (piece.primed > 0 &&
         deflateSetDictionary(&stream_, data - piece.primed, static_cast<uInt>(piece.primed)) !=
             Z_OK)) {
      piece.error = "zlib could not start a piece";
      return;
    }
    // const_cast: zlib's next_in is not const, and deflate does not write through it.
    stream_.next_in = const_cast<std::uint8_t*>(data);
    stream_.avail_in = static_cast<uInt>(piece.used);
    stream_.next_out = piece.out.get() + head;
    const std::size_t room = kOutBytes - head - 4;  // the trailer's 4 kept back
    stream_.avail_out = static_cast<uInt>(room);
    const int status = deflate(&stream_, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool whole = piece.last ? status == Z_STREAM_END
                                  : status == Z_OK && stream_.avail_in == 0 && stream_.avail_out > 0;
    if (!whole) {
      piece.error = std::string("zlib: ") + (stream_.msg != nullptr ? stream_.msg : "failed");
      return;
    }
    piece.out_size = head + room - stream_.avail_out;
  }

 private:
  z_stream stream_{};
  int level_;
  bool ok_ = false;
};

PieceDeflate::PieceDeflate(int level, int strategy, unsigned workers, Sink sink)
    : level_(level), strategy_(strategy), workers_wanted_(workers), sink_(std::move(sink)) {}

PieceDeflate::~PieceDeflate() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  workers_.clear();  // joins them before the pieces go
}

bool PieceDeflate::Fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

bool PieceDeflate::Start() {
  // Every worker busy with a piece, one emitted or waiting to be, and one
  // being filled, which the one before it primes.
  const std::size_t count = workers_wanted_ + 2;
  try {
    pieces_.resize(count);
    workers_.reserve(workers_wanted_);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
  for (Piece& piece : pieces_) {
    piece.in.reset(new (std::nothrow) std::uint8_t[kWindowBytes + kPieceBytes]);
    piece.out.reset(new (std::nothrow) std::uint8_t[kOutBytes]);
    if (piece.in == nullptr || piece.out == nullptr) return Fail("out of memory");
  }
  pieces_[0].first = true;
  for (unsigned i = 0; i < workers_wanted_; ++i) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer workers, the same stream
    }
  }
  if (workers_.empty()) {
    own_ = std::make_unique<Deflater>(level_, strategy_);
  }
  return true;
}

void PieceDeflate::Work() {
  Deflater deflater(level_, strategy_);
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || taken_ < submitted_; });
    if (stopping_) return;
    Piece& piece = pieces_[taken_++ % pieces_.size()];
    lock.unlock();
    deflater.Compress(piece);
    lock.lock();
    piece.done = true;
    piece_done_.notify_all();
  }
}

bool PieceDeflate::Submit(bool last) {
  const std::size_t count = pieces_.size();
  Piece& piece = pieces_[submitted_ % count];
  piece.last = last;
  if (own_ != nullptr) {
    own_->Compress(piece);
    piece.done = true;
    ++submitted_;
  } else {
    {
      const std::lock_guard lock(mutex_);
      ++submitted_;
    }
    work_ready_.notify_one();
  }
  if (last) return true;
  // The next piece takes the place of the oldest, which goes out first if it
  // has not yet.
  if (submitted_ - emitted_ == count && !EmitOldest()) return false;
  Piece& next = pieces_[submitted_ % count];
  next.first = false;
  next.primed = std::min(kWindowBytes, piece.used);
  std::memcpy(next.in.get() + kWindowBytes - next.primed,
              piece.in.get() + kWindowBytes + piece.used - next.primed, next.primed);
  next.used = 0;
  return true;
}

bool PieceDeflate::EmitOldest() {
  Piece& piece = pieces_[emitted_ % pieces_.size()];
  {
    std::unique_lock lock(mutex_);
    piece_done_.wait(lock, [&piece] { return piece.done; });
  }
  piece.done = false;
  if (!piece.error.empty()) return Fail(piece.error);
  adler_ = static_cast<std::uint32_t>(
      adler32_combine(adler_, piece.adler, static_cast<z_off_t>(piece.used)));
  if (piece.last) {
    std::uint8_t* trailer = piece.out.get() + piece.out_size;
    trailer[0] = static_cast<std::uint8_t>(adler_ >> 24);
    trailer[1] = static_cast<std::uint8_t>(adler_ >> 16);
    trailer[2] = static_cast<std::uint8_t>(adler_ >> 8);
    trailer[3] = static_cast<std::uint8_t>(adler_);
    piece.out_size += 4;
  }
  ++emitted_;
  return sink_(piece.out.get(), piece.out_size);
}

bool PieceDeflate::Append(const std::uint8_t* data, std::size_t size) {
  if (pieces_.empty()) return Fail("not started");
  while (size > 0) {
    Piece& piece = pieces_[submitted_ % pieces_.size()];
    const std::size_t n = std::min(size, kPieceBytes - piece.used);
    std::memcpy(piece.in.get() + kWindowBytes + piece.used, data, n);
    piece.used += n;
    data += n;
    size -= n;
    if (piece.used == kPieceBytes && !Submit(false)) return false;
  }
  return true;
}

bool PieceDeflate::Finish() {
  if (pieces_.empty()) return Fail("not started");
  if (!Submit(true)) return false;
  while (emitted_ < submitted_) {
    if (!EmitOldest()) return false;
  }
  return true;
}

}  // namespace Quillon::Tools
