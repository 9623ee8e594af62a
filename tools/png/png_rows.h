// SPDX-License-Identifier: MIT
// A PNG file read row by row with libpng. Every PNG libpng accepts comes out
// in one of two forms: a palette file as one palette index a byte (with the
// file's palette, alpha from its tRNS chunk), any other as 8-bit RGBA (gray
// widened, 16-bit channels scaled down, a tRNS color made transparent).
//
// Rows of a file that is not interlaced are decoded as they are asked for, so
// memory stays at a row or two whatever the image's size. An interlaced file
// (Adam7) completes no row before its last pass, so it is decoded in bands of
// rows, up to kBandBytes of them at a time: for each band the file is read
// again from its first byte (a new stream of the input), through every pass,
// keeping only the band's rows. Such a file whose bands would cost more than
// its size allows (kMaxDecodedPerByte) is refused on opening.
//
// A reader asked to may keep the rows it delivers, when they fit in a bound,
// and deliver them again from memory (Replay), so that a caller that goes
// through the image more than once decodes it once. A reader may also hold
// each row against what an earlier reading of the same file delivered
// (RowLedger), so that a file that changes between readings is told.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillon-xpm/host/input_file.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "quillon-xpm/host/stream.h"
#include "tools/png/row_ledger.h"

namespace Quillon::Tools {

using Quillon::Host::KernelStream;
using Quillon::Host::Rgba;

// Refused on reading: more pixels than this, or a side above 32767 (what an
// XPM file can hold).
inline constexpr std::uint64_t kMaxPngPixels = std::uint64_t{1} << 28;

// Deflate expands data at most about 1032 times. A file whose image data,
// inflated (its rows with their filter bytes), would be more than this many
// times the input's size cannot hold it, and is refused before decoding.
inline constexpr std::uint64_t kMaxExpansion = 1100;

// The most an interlaced file's band of decoded rows holds.
inline constexpr std::size_t kBandBytes = std::size_t{8} << 20;

// The most rows from-png keeps to go through them again, as they are
// delivered (an index a pixel for a palette file, else four bytes): a
// 2048 x 2048 RGBA image. Within the 32 MiB that from-png stays in.
inline constexpr std::size_t kKeptRowsBytes = std::size_t{16} << 20;

// An interlaced file is decoded whole for each band, so that its cost is
// the bands times its rows. A file that is not interlaced decodes at most
// kMaxExpansion times its size into rows of up to 16 times the inflated
// bytes (1-bit gray with a tRNS color becomes gray and alpha, 2 bytes a
// pixel); an interlaced one may cost as much, or kMinDecodedLimit, whichever
// is more, and is refused before decoding beyond that.
inline constexpr std::uint64_t kMaxDecodedPerByte = kMaxExpansion * 16;
inline constexpr std::uint64_t kMinDecodedLimit = std::uint64_t{512} << 20;

// Pixel `x` of a row as PngRowReader::NextRow delivers it, as RGBA: through
// `palette`, the reader's palette(), for a palette file.
[[nodiscard]] inline Rgba RowPixel(const std::uint8_t* row, std::size_t x,
                                   const std::vector<Rgba>& palette) noexcept {
  if (!palette.empty()) return palette[row[x]];
  const std::uint8_t* p = row + 4 * x;
  return Rgba{p[0], p[1], p[2], p[3]};
}

// What the header of a PNG file (IHDR, the chunk after the signature)
// declares, as read before libpng reads the file.
struct PngDeclared {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int color_type = 0;
  bool interlaced = false;

  // The image data inflated, its filter bytes included (an interlaced
  // file's passes hold a few bytes a row more).
  [[nodiscard]] std::uint64_t image_data_bytes() const noexcept;
  // Every row as PngRowReader delivers it: an index a pixel for a palette
  // file, else four bytes.
  [[nodiscard]] std::uint64_t delivered_bytes() const noexcept {
    return std::uint64_t{width} * height * (color_type == 3 ? 1 : 4);
  }
};

// The header of the PNG file that `input` holds, from a new stream of it;
// nullopt when it does not start with a PNG signature and header (libpng
// says why when it reads it) or cannot be read.
[[nodiscard]] std::optional<PngDeclared> PeekPngHeader(const Quillon::Host::InputFile& input);

class PngRowReader;

// Whether two readers opened the same header and palette.
[[nodiscard]] bool SameHeader(const PngRowReader& a, const PngRowReader& b);

class PngRowReader {
 public:
  PngRowReader();
  PngRowReader(const PngRowReader&) = delete;
  PngRowReader& operator=(const PngRowReader&) = delete;
  ~PngRowReader();

  // Before Open: the rows are kept for Replay when all of them, as they are
  // delivered, take at most `bytes`.
  void KeepRowsUpTo(std::size_t bytes) noexcept { keep_limit_ = bytes; }
  // Before Open: every row delivered is noted in `ledger`, or checked against
  // it where an earlier reading noted it (changed() then tells a difference).
  // The ledger must outlive the reader.
  void CheckAgainst(RowLedger* ledger) noexcept { ledger_ = ledger; }

  // Reads the header from `stream`, a stream of `input`; both must outlive
  // the reader. An interlaced file of more than one band opens new streams of
  // `input` (rereads()), so an input that cannot seek must keep its bytes.
  // False with a one-line reason in error().
  [[nodiscard]] bool Open(KernelStream* stream, const Quillon::Host::InputFile& input);

  // After Open: whether the rows are kept, and whether the reading opens
  // streams of its own.
  [[nodiscard]] bool keeps_rows() const noexcept { return kept_ != nullptr; }
  [[nodiscard]] bool rereads() const noexcept;
  // The image data inflated, its filter bytes included, as the header
  // declares it.
  [[nodiscard]] std::uint64_t image_data_bytes() const noexcept { return image_data_bytes_; }
  // A read of more than `bytes` of the input (by any one stream of this
  // reading) fails, saying so: "holds more than N bytes, " and `why`, a
  // string that outlives the reader.
  void LimitRead(std::uint64_t bytes, const char* why) noexcept;

  // Once every row has been delivered from kept rows: the rows again from
  // the top, from memory (the decoder and its streams are let go). False when
  // the rows were not kept.
  [[nodiscard]] bool Replay();
  // When the rows are not kept: lets go of the decoder, its streams and its
  // buffers, keeping what the header said.
  void Release();

  [[nodiscard]] std::int32_t width() const noexcept { return width_; }
  [[nodiscard]] std::int32_t height() const noexcept { return height_; }
  [[nodiscard]] bool indexed() const noexcept { return indexed_; }
  [[nodiscard]] bool interlaced() const noexcept { return interlaced_; }
  // A palette file's palette; empty for any other.
  [[nodiscard]] const std::vector<Rgba>& palette() const noexcept { return palette_; }

  // The next row from the top: width() indices for a palette file (each one
  // within the palette), else width() pixels of red, green, blue and alpha.
  // Null when decoding fails, with the reason in error(); the view is valid
  // until the next call.
  [[nodiscard]] const std::uint8_t* NextRow();

  [[nodiscard]] const std::string& error() const noexcept { return error_; }
  // After Open failed: whether the file does not start as a PNG file does
  // (a start of the PNG signature that ends early is a PNG file cut short).
  [[nodiscard]] bool not_png() const noexcept { return not_png_; }
  // Whether NextRow failed because a row differs from the ledger's.
  [[nodiscard]] bool changed() const noexcept { return changed_; }
  // libpng's warnings so far, "; " between them; empty when none.
  [[nodiscard]] std::string warnings() const;

 private:
  struct Decoder;  // libpng's structures and error sink

  // error() from libpng's message.
  void TakeError();
  // An interlaced file's band from next_row_ on.
  [[nodiscard]] bool ReadBand();
  // Widens a decoded row of `channels_` bytes a pixel (1 to 3) into rgba_.
  void Widen(const std::uint8_t* decoded);
  // The row just delivered, kept and noted in the ledger; null when it
  // differs from the ledger's.
  [[nodiscard]] const std::uint8_t* Deliver(const std::uint8_t* row);
  // Bytes of a row as NextRow delivers it.
  [[nodiscard]] std::size_t delivered_bytes() const noexcept;

  const Quillon::Host::InputFile* input_ = nullptr;
  Quillon::Host::StreamPtr own_stream_;  // an interlaced file read again
  std::unique_ptr<Decoder> decoder_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t next_row_ = 0;
  bool indexed_ = false;
  bool interlaced_ = false;
  int passes_ = 1;
  std::int32_t band_first_ = 0;  // an interlaced file's rows in decoded_
  std::int32_t band_end_ = 0;
  std::size_t channels_ = 0;  // bytes a pixel as libpng delivers it: 1 to 4
  std::vector<Rgba> palette_;
  std::vector<std::uint8_t> decoded_;  // one row, or an interlaced file's band
  std::vector<std::uint8_t> scratch_;  // an interlaced file's rows outside the band
  std::vector<std::uint8_t> rgba_;     // a widened row (fewer than 4 channels)
  std::size_t keep_limit_ = 0;
  std::unique_ptr<std::uint8_t[]> kept_;  // every row, when they fit keep_limit_
  bool replaying_ = false;
  RowLedger* ledger_ = nullptr;
  std::uint64_t image_data_bytes_ = 0;
  std::uint64_t read_limit_ = UINT64_MAX;
  const char* read_limit_why_ = "";
  bool changed_ = false;
  std::string error_;
  bool not_png_ = false;
};

}  // namespace Quillon::Tools
