// SPDX-License-Identifier: MIT
// PNG files written row by row, with 8-bit samples and no interlacing: the
// chunks (IHDR, PLTE, tRNS, IDAT, IEND) are written here, and the image data
// is filtered (png_filter.h) and compressed as one zlib stream.
//
// How the data is compressed follows from its size, which the header fixes:
// - filtered data of at most kWholeImageDataMax bytes is kept and compressed
//   in one call by libdeflate when the last row has come (libdeflate has no
//   streaming interface, and is several times faster than zlib at the same
//   size);
// - more data than that is cut into pieces as the rows come, compressed by
//   libdeflate at the same level side by side on worker threads and linked
//   into one stream (piece_deflate.h), so that memory stays bounded whatever
//   the image's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillon-xpm/host/pixel_layout.h"

namespace Quillon::Tools {

// The PNG color types written, by their numbers in IHDR.
enum class PngColor : std::uint8_t { kRgb = 2, kPalette = 3, kRgba = 6 };

[[nodiscard]] constexpr std::size_t ChannelsOf(PngColor color) noexcept {
  return color == PngColor::kPalette ? 1 : color == PngColor::kRgb ? 3 : 4;
}

struct PngLayout {
  std::int32_t width = 0;  // 1 to 2^31 - 1, as the height
  std::int32_t height = 0;
  PngColor color = PngColor::kPalette;
  // kPalette: 1 to 256 entries; those not opaque go into tRNS.
  std::vector<Quillon::Host::Rgba> palette;
  // kRgb: the one color whose pixels are transparent (tRNS).
  std::optional<Quillon::Host::Rgba> transparent_key;
};

// Filtered image data up to this size is compressed whole (two 2048 x 2048
// palette images, or 1365 rows of 2048 RGB pixels): the kept data and the
// compressed copy, 16 MiB at most even for data that does not compress, leave
// room under the 32 MiB that xpmconv stays within.
inline constexpr std::size_t kWholeImageDataMax = std::size_t{8} << 20;

class ImageDataCompressor;  // png_writer.cc

class PngWriter {
 public:
  // Writes to `file`, which stays the caller's; the caller flushes and closes
  // it. Image data above kWholeImageDataMax is compressed by worker threads:
  // the machine's cores shared among the `files_at_once` conversions that run
  // side by side, at most eight. The file's bytes are the same whatever their
  // number.
  PngWriter(std::FILE* file, PngLayout layout, unsigned files_at_once = 1);
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  ~PngWriter();

  // The signature and the chunks before the image data. False with the
  // reason in error(), as for the two below.
  [[nodiscard]] bool Start();

  // The next row from the top: width x ChannelsOf(color) bytes, red, green,
  // blue (and alpha) for the true-color types.
  [[nodiscard]] bool WriteRow(const std::uint8_t* row);

  // After the last row: the rest of the image data and the end chunk.
  [[nodiscard]] bool Finish();

  [[nodiscard]] const std::string& error() const noexcept { return error_; }

 private:
  bool Chunk(const char (&type)[5], const std::uint8_t* data, std::size_t size);
  bool ImageData(const std::uint8_t* data, std::size_t size);
  bool Fail(std::string why);

  std::FILE* file_;
  PngLayout layout_;
  unsigned files_at_once_;
  std::unique_ptr<ImageDataCompressor> compressor_;
  std::int32_t rows_ = 0;
  std::string error_;

  friend class ImageDataCompressor;
};

}  // namespace Quillon::Tools
