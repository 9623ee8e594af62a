// SPDX-License-Identifier: MIT
#include "tests/support/png_files.h"

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace Quillon::Testing {
namespace {

// Writes PNG files for tests with libpng from a PngFile description. WritePngFile checks the input
// and owns the file, the libpng structs and the row buffers; Write makes the libpng calls in their
// required order. Pixels come either from packed bytes in rows or, when draw is set, from a
// callback that fills one row at a time.
int Channels(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Only trivially destructible locals: libpng's errors jump out of it.
bool Write(png_structp png, png_infop info, std::FILE* file, const PngFile& image,
           png_bytepp rows, png_bytep drawn) {
  // A libpng error comes back here with a nonzero value, so the calls below share this one failure
  // exit.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, image.bit_depth, image.color_type,
               image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!image.palette.empty()) {
    png_set_PLTE(png, info, image.palette.data(), static_cast<int>(image.palette.size()));
  }
  if (!image.alpha.empty()) {
    png_set_tRNS(png, info, image.alpha.data(), static_cast<int>(image.alpha.size()), nullptr);
  }
  if (image.key) png_set_tRNS(png, info, nullptr, 0, &*image.key);
  // The palette and transparency must be set by now, as this call writes them ahead of the pixels.
  png_write_info(png, info);
  // An interlaced file takes every row once a pass (libpng knows the file is
  // interlaced once the header is written).
  const int passes = image.interlaced ? png_set_interlace_handling(png) : 1;
  // png_write_image goes through the interlace passes itself; only the loop below has to count
  // them.
  if (drawn == nullptr) png_write_image(png, rows);
  for (int pass = 0; drawn != nullptr && pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < image.height; ++y) {
      // An interlaced file asks for each row seven times, so draw must give the same pixels for
      // the same y.
      image.draw(y, drawn);
      png_write_row(png, drawn);
    }
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::size_t PackedRowBytes(const PngFile& png) {
  const std::size_t bits =
      std::size_t{png.width} * static_cast<std::size_t>(Channels(png.color_type) * png.bit_depth);
  // Rounds up to whole bytes: 10 gray pixels of 1 bit take 2 bytes.
  return (bits + 7) / 8;
}

bool WritePngFile(const std::string& path, const PngFile& image) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  const bool drawn = static_cast<bool>(image.draw);
  if (file == nullptr || (!drawn && image.rows.size() != PackedRowBytes(image) * image.height)) {
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  std::vector<png_bytep> rows(drawn ? 0 : image.height);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // libpng takes non-const row pointers for writing; it does not write through them.
    rows[y] = const_cast<png_bytep>(image.rows.data() + y * PackedRowBytes(image));
  }
  std::vector<png_byte> row(drawn ? PackedRowBytes(image) : 0);
  const bool written = info != nullptr && Write(png, info, file.get(), image, rows.data(),
                                                drawn ? row.data() : nullptr);
  // Write returns normally even after a libpng error, so both outcomes release the structs here.
  png_destroy_write_struct(&png, &info);
  return written;
}

}  // namespace Quillon::Testing
