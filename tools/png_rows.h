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
// keeping only the band's rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillon-xpm/host/input_file.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "quillon-xpm/host/stream.h"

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

// Pixel `x` of a row as PngRowReader::NextRow delivers it, as RGBA: through
// `palette`, the reader's palette(), for a palette file.
[[nodiscard]] inline Rgba RowPixel(const std::uint8_t* row, std::size_t x,
                                   const std::vector<Rgba>& palette) noexcept {
  if (!palette.empty()) return palette[row[x]];
  const std::uint8_t* p = row + 4 * x;
  return Rgba{p[0], p[1], p[2], p[3]};
}

class PngRowReader {
 public:
  PngRowReader();
  PngRowReader(const PngRowReader&) = delete;
  PngRowReader& operator=(const PngRowReader&) = delete;
  ~PngRowReader();

  // Reads the header from `stream`, a stream of `input`; both must outlive
  // the reader. An interlaced file of more than one band opens new streams of
  // `input`, so an input that cannot seek must keep its bytes. False with a
  // one-line reason in error().
  [[nodiscard]] bool Open(KernelStream* stream, const Quillon::Host::InputFile& input);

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
  std::string error_;
  bool not_png_ = false;
};

}  // namespace Quillon::Tools
