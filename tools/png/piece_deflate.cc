// SPDX-License-Identifier: MIT
#include "tools/png/piece_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

namespace Quillon::Tools {
namespace {

// What a piece's compressed form takes beside libdeflate's bound: the empty
// stored block that links it to the next (at most 5 bytes), the zlib header
// before the first piece and the Adler-32 after the last.
constexpr std::size_t kLinkBytes = 5;
constexpr std::size_t kOutExtra = kLinkBytes + 2 + 4;

// Where the final block of the raw deflate stream `data` (of `size` bytes)
// starts, as a bit offset, and how many bits its end leaves unused in the
// last byte: found by inflating the stream with a stop at every block's end.
// False when the stream is not whole.
class FinalBlockFinder {
 public:
  FinalBlockFinder() { ok_ = inflateInit2(&stream_, -15) == Z_OK; }
  FinalBlockFinder(const FinalBlockFinder&) = delete;
  FinalBlockFinder& operator=(const FinalBlockFinder&) = delete;
  ~FinalBlockFinder() {
    if (ok_) inflateEnd(&stream_);
  }

  // False when zlib had no memory for its state.
  [[nodiscard]] bool ok() const noexcept { return ok_; }

  [[nodiscard]] bool Find(const std::uint8_t* data, std::size_t size, std::size_t& final_bit,
                          unsigned& unused_bits) {
    if (!ok_ || inflateReset(&stream_) != Z_OK) return false;
    // const_cast: zlib's next_in is not const, and inflate does not write through it.
    stream_.next_in = const_cast<std::uint8_t*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    final_bit = 0;
    bool final_end = false;
    for (;;) {
      stream_.next_out = scratch_;
      stream_.avail_out = sizeof scratch_;
      const int status = inflate(&stream_, Z_BLOCK);
      // data_type: the unused bits of the last byte taken, +64 within the
      // final block, +128 right after a block's end (the final block's end
      // is such a stop too, before its unused bits are dropped).
      const auto unused = static_cast<unsigned>(stream_.data_type & 7);
      const std::size_t taken = size - stream_.avail_in;
      if (status == Z_STREAM_END) return final_end && stream_.avail_in == 0;
      if (status != Z_OK) return false;
      if ((stream_.data_type & 128) == 0) continue;
      if ((stream_.data_type & 64) != 0) {
        unused_bits = unused;
        final_end = true;
      } else {
        final_bit = 8 * taken - unused;  // the next block's first bit, so far the last one
      }
    }
  }

 private:
  z_stream stream_{};
  bool ok_ = false;
  std::uint8_t scratch_[std::size_t{32} << 10];
};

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
  std::unique_ptr<std::uint8_t[]> in;   // kPieceBytes
  std::unique_ptr<std::uint8_t[]> out;  // out_bytes_
  std::size_t used = 0;                 // bytes of data
  std::size_t out_size = 0;
  std::uint32_t adler = 1;  // of the piece's data alone
  bool first = false;
  bool last = false;
  bool done = false;  // compressed, not yet emitted
  std::string error;
};

// libdeflate's compressor of one level, and what links its pieces.
class PieceDeflate::Deflater {
 public:
  Deflater(int level, std::size_t out_bytes)
      : compressor_(libdeflate_alloc_compressor(level)), level_(level), out_bytes_(out_bytes) {}
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() { libdeflate_free_compressor(compressor_); }

  void Compress(Piece& piece) {
    if (compressor_ == nullptr || !finder_.ok()) {
      piece.error = "out of memory";
      return;
    }
    const std::uint8_t* data = piece.in.get();
    piece.adler = libdeflate_adler32(1, data, piece.used);
    std::size_t head = 0;
    if (piece.first) {
      PutHeader(piece.out.get(), level_);
      head = 2;
    }
    std::uint8_t* const out = piece.out.get() + head;
    const std::size_t size =
        libdeflate_deflate_compress(compressor_, data, piece.used, out, out_bytes_ - kOutExtra);
    if (size == 0) {
      piece.error = "libdeflate could not compress the image data";
      return;
    }
    piece.out_size = head + size;
    if (piece.last) return;
    // The final block made one like the others, and an empty stored block
    // after it: its three header bits (BFINAL 0, BTYPE 00) in the unused bits
    // of the last byte when they fit, else in a byte of their own, then the
    // stored block's LEN 0 and NLEN 0xFFFF.
    std::size_t final_bit = 0;
    unsigned unused = 0;
    if (!finder_.Find(out, size, final_bit, unused)) {
      piece.error = "libdeflate's piece does not inflate";
      return;
    }
    out[final_bit / 8] = static_cast<std::uint8_t>(out[final_bit / 8] & ~(1u << (final_bit % 8)));
    out[size - 1] = static_cast<std::uint8_t>(out[size - 1] & ((1u << (8 - unused)) - 1));
    std::uint8_t* link = out + size;
    if (unused < 3) *link++ = 0;
    static constexpr std::uint8_t kEmptyStored[] = {0x00, 0x00, 0xFF, 0xFF};  // LEN, NLEN
    std::memcpy(link, kEmptyStored, sizeof kEmptyStored);
    link += sizeof kEmptyStored;
    piece.out_size = static_cast<std::size_t>(link - piece.out.get());
  }

 private:
  libdeflate_compressor* compressor_;
  int level_;
  std::size_t out_bytes_;
  FinalBlockFinder finder_;
};

PieceDeflate::PieceDeflate(int level, unsigned workers, Sink sink)
    : level_(level), workers_wanted_(workers), sink_(std::move(sink)) {}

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
  libdeflate_compressor* sizing = libdeflate_alloc_compressor(level_);
  if (sizing == nullptr) return Fail("out of memory");
  out_bytes_ = libdeflate_deflate_compress_bound(sizing, kPieceBytes) + kOutExtra;
  libdeflate_free_compressor(sizing);
  try {
    pieces_.resize(count);
    workers_.reserve(workers_wanted_);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
  for (Piece& piece : pieces_) {
    piece.in.reset(new (std::nothrow) std::uint8_t[kPieceBytes]);
    piece.out.reset(new (std::nothrow) std::uint8_t[out_bytes_]);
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
    own_ = std::make_unique<Deflater>(level_, out_bytes_);
  }
  return true;
}

void PieceDeflate::Work() {
  Deflater deflater(level_, out_bytes_);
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
    std::memcpy(piece.in.get() + piece.used, data, n);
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
