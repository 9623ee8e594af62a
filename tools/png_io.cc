// SPDX-License-Identifier: MIT
#include "tools/png_io.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace Quillon::Tools {
namespace {

// libpng reports errors by longjmp. Each function below that calls setjmp
// keeps only trivially destructible locals, so the jump skips no destructor;
// what must be released lives in its caller's frame.
struct ErrorSink {
  // Fixed arrays need no allocation or destructor, so the handlers can fill them just before a
  // longjmp; longer text is cut.
  char message[200] = "libpng failed";
  char warnings[400] = "";
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  // The text may sit in a local buffer of the code that failed, as in ReadInto, so it is copied
  // before the jump. libpng does not allow this handler to return.
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp png, png_const_charp message) {
  auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  const std::size_t used = std::strlen(sink->warnings);
  // At most 399 characters are ever used, so the remaining size is at least 1 and a full buffer
  // just drops further warnings.
  std::snprintf(sink->warnings + used, sizeof sink->warnings - used, "%s%s", used == 0 ? "" : "; ",
                message);
}

void ReadData(png_structp png, png_bytep data, std::size_t length) {
  auto* stream = static_cast<KernelStream*>(png_get_io_ptr(png));
  while (length > 0) {
    // Capping a piece at 1 GiB keeps the length within 32 bits: 2.5 GiB is read as 1, 1 and 0.5
    // GiB.
    const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(length, 1u << 30));
    if (Quillon::Host::StreamRead(stream, data, piece) != piece) png_error(png, "file ends early");
    data += piece;
    length -= piece;
  }
}

// The bytes of image data the file's header declares, at the file's own bit
// depth and color type, before any expansion.
std::uint64_t RawImageBytes(png_structp png, png_infop info) {
  // Valid only before png_read_update_info, which changes the row size to the expanded one. A
  // 1-bit image 10 wide and 4 high has rows of 2 bytes, so 8 in all.
  return std::uint64_t{png_get_rowbytes(png, info)} * png_get_image_height(png, info);
}

// Owned by ReadPng's frame, so libpng's structures are released also after ReadInto is left by a
// longjmp. If the first creation fails, info is null too, so testing info() covers both.
class ReadStructs {
 public:
  explicit ReadStructs(ErrorSink* sink)
      : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, sink, OnPngError, OnPngWarning)),
        info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {}
  ReadStructs(const ReadStructs&) = delete;
  ReadStructs& operator=(const ReadStructs&) = delete;
  ~ReadStructs() { png_destroy_read_struct(&png_, &info_, nullptr); }

  [[nodiscard]] png_structp png() const noexcept { return png_; }
  [[nodiscard]] png_infop info() const noexcept { return info_; }

 private:
  png_structp png_;
  png_infop info_;
};

// libpng takes non-const row pointers also for writing; it does not write through them.
void PointRows(const PngImage& image, std::vector<png_bytep>& rows) {
  // The pointers lead into image.pixels and hold only until that vector is resized, so this runs
  // after the pixels are assigned.
  rows.resize(static_cast<std::size_t>(image.height));
  for (std::int32_t y = 0; y < image.height; ++y) {
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.Row(y));
  }
}

bool ReadInto(png_structp png, png_infop info, KernelStream* stream,
              const Quillon::Host::InputFile& input, PngImage& image,
              std::vector<png_bytep>& rows) {
  // Every png_error below comes back here and ends in false, possibly with the image partly
  // filled.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, stream, ReadData);
  png_set_user_limits(png, 32767, 32767);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // The side limits alone would let through 32767 x 32767, about four times this many pixels.
  if (std::uint64_t{width} * height > kMaxPngPixels) png_error(png, "image too large");
  const std::uint64_t raw = RawImageBytes(png, info);
  // The division rounds up: 1,000,000 declared bytes need an input of at least 910. This comes
  // before the pixels are allocated, so a small file cannot claim a huge buffer.
  if (!input.HoldsAtLeast((raw + kMaxExpansion - 1) / kMaxExpansion)) {
    // The data has ended (a failed read ends it too; the caller says so).
    char message[160];
    std::snprintf(message, sizeof message,
                  input.streamed() ? "declares %llu bytes of image data, more than an input "
                                     "that ended after %llu bytes can hold"
                                   : "declares %llu bytes of image data, more than a file of "
                                     "%llu bytes can hold",
                  static_cast<unsigned long long>(raw),
                  static_cast<unsigned long long>(input.held()));
    png_error(png, message);
  }
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colors = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colors, &count) == 0) png_error(png, "palette missing");
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    png_get_tRNS(png, info, &alpha, &alpha_count, nullptr);
    image.palette.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const png_color c = colors[i];
      // A tRNS chunk may be shorter than the palette: with 3 alphas for 16 entries, entries 3 to
      // 15 are opaque. Without the chunk alpha_count stays 0.
      const std::uint8_t a = i < alpha_count ? alpha[i] : 255;
      image.palette[static_cast<std::size_t>(i)] = Rgba{c.red, c.green, c.blue, a};
    }
    png_set_packing(png);  // indices of 1, 2 or 4 bits become one byte each
    image.channels = 1;
  } else {
    png_set_expand(png);  // gray of 1, 2 or 4 bits to 8, a tRNS color to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    // Applies only where no alpha exists yet, so after the gray conversion each pixel has four
    // bytes.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    image.channels = 4;
  }
  png_set_interlace_handling(png);
  // Must follow all the png_set calls, since it fixes the output layout that the row size check
  // below reads.
  png_read_update_info(png, info);
  image.width = static_cast<std::int32_t>(width);
  image.height = static_cast<std::int32_t>(height);
  const std::size_t row_bytes = std::size_t{width} * static_cast<std::size_t>(image.channels);
  // The buffer is sized from row_bytes, but libpng writes its own row size; a mismatch would write
  // past a row.
  if (png_get_rowbytes(png, info) != row_bytes) png_error(png, "unexpected row layout");
  image.pixels.assign(row_bytes * height, 0);
  PointRows(image, rows);
  png_read_image(png, rows.data());
  // Reads the chunks after the image data, so a file cut short there fails too.
  png_read_end(png, nullptr);
  if (image.channels == 1) {
    // PixelColor looks up the palette without a check, so a 5-entry palette must see no index
    // above 4.
    for (const std::uint8_t index : image.pixels) {
      if (index >= image.palette.size()) png_error(png, "palette index beyond the palette");
    }
  }
  return true;
}

}  // namespace

bool ReadPng(KernelStream* stream, const Quillon::Host::InputFile& input, PngImage& image,
             std::string& error, std::string& warnings) {
  // Declared before the structures, which keep a pointer to it, so that it outlives them.
  ErrorSink sink;
  const ReadStructs structs(&sink);
  std::vector<png_bytep> rows;
  if (structs.info() == nullptr) {
    error = "out of memory";
    return false;
  }
  const bool read = ReadInto(structs.png(), structs.info(), stream, input, image, rows);
  // Taken on success and failure alike, since a file that decodes may still have drawn warnings.
  warnings = sink.warnings;
  if (!read) error = sink.message;
  return read;
}

}  // namespace Quillon::Tools
