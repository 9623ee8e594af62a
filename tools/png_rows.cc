// SPDX-License-Identifier: MIT
#include "tools/png_rows.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace Quillon::Tools {
namespace {

// libpng reports errors by longjmp. Each function below that calls setjmp
// keeps only trivially destructible locals, so the jump skips no destructor;
// what must be released lives in its caller's frame.
struct PngErrorSink {
  char message[200] = "libpng failed";
  char warnings[400] = "";
};

// libpng's handlers: the error's text is kept for the message, warnings are
// gathered.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  // Lands in the latest setjmp, whose function must still be running. That is why ReadHeader,
  // ReadRow, ReadImage and ReadEnd each set their own before calling libpng.
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
  const std::size_t used = std::strlen(sink->warnings);
  // snprintf always leaves a terminator, so used stays below the array size and text that no
  // longer fits is cut.
  std::snprintf(sink->warnings + used, sizeof sink->warnings - used, "%s%s", used == 0 ? "" : "; ",
                message);
}

void ReadData(png_structp png, png_bytep data, std::size_t length) {
  auto* stream = static_cast<KernelStream*>(png_get_io_ptr(png));
  while (length > 0) {
    const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(length, 1u << 30));
    // libpng expects the full length or no return at all; png_error jumps out, so a short read
    // never reaches the decoder as data.
    if (Quillon::Host::StreamRead(stream, data, piece) != piece) png_error(png, "file ends early");
    data += piece;
    length -= piece;
  }
}

// What the header says, in plain fields that a longjmp may leave half set.
struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool indexed = false;
  bool interlaced = false;
  std::size_t channels = 0;
  std::size_t row_bytes = 0;  // of a decoded row
  int palette_count = 0;
  png_color colors[PNG_MAX_PALETTE_LENGTH] = {};
  png_byte alpha[PNG_MAX_PALETTE_LENGTH] = {};
};

// Checks the header, sets up the conversions and copies what Open needs into plain fields. Vectors
// are filled only later, in Open, where no longjmp can cross them.
bool ReadHeader(png_structp png, png_infop info, KernelStream* stream,
                const Quillon::Host::InputFile& input, Header& header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, stream, ReadData);
  // Set before png_read_info, so an oversized side is refused while the header is being read.
  png_set_user_limits(png, 32767, 32767);
  png_read_info(png, info);
  header.width = png_get_image_width(png, info);
  header.height = png_get_image_height(png, info);
  if (std::uint64_t{header.width} * header.height > kMaxPngPixels) {
    png_error(png, "image too large");
  }
  // The inflated image data: each row at the file's own packing after its
  // filter byte (an interlaced file's passes hold a little more).
  const std::uint64_t inflated =
      (std::uint64_t{png_get_rowbytes(png, info)} + 1) * std::uint64_t{header.height};
  // Rounded up: 1000 x 1000 pixels of 8-bit RGB inflate to 3001 x 1000 bytes, which need an input
  // of at least 2729 bytes.
  if (!input.HoldsAtLeast((inflated + kMaxExpansion - 1) / kMaxExpansion)) {
    // The data has ended (a failed read ends it too; the caller says so).
    char message[160];
    std::snprintf(message, sizeof message,
                  input.streamed() ? "declares %llu bytes of image data, more than an input "
                                     "that ended after %llu bytes can hold"
                                   : "declares %llu bytes of image data, more than a file of "
                                     "%llu bytes can hold",
                  static_cast<unsigned long long>(inflated),
                  static_cast<unsigned long long>(input.held()));
    png_error(png, message);
  }
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colors = nullptr;
    if (png_get_PLTE(png, info, &colors, &header.palette_count) == 0) {
      png_error(png, "palette missing");
    }
    // Entries that the tRNS chunk does not reach, or all of them when there is none, stay opaque.
    std::fill(std::begin(header.alpha), std::end(header.alpha), png_byte{255});
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    png_get_tRNS(png, info, &alpha, &alpha_count, nullptr);
    for (int i = 0; i < header.palette_count; ++i) {
      header.colors[i] = colors[i];
      if (i < alpha_count) header.alpha[i] = alpha[i];
    }
    png_set_packing(png);  // indices of 1, 2 or 4 bits become one byte each
    header.indexed = true;
  } else {
    png_set_expand(png);  // gray of 1, 2 or 4 bits to 8, a tRNS color to alpha
    // Gray and missing alpha are left as they are here, so a row may have 1 to 4 channels; Widen
    // makes them RGBA.
    png_set_scale_16(png);
  }
  header.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  (void)png_set_interlace_handling(png);
  // After this call libpng reports the converted layout, so channels and row_bytes must be read
  // below it and the file's own packing above it.
  png_read_update_info(png, info);
  header.channels = png_get_channels(png, info);
  header.row_bytes = png_get_rowbytes(png, info);
  // Later code relies on this: Widen handles 1 to 4 channels of one byte, the row buffers are
  // width * channels long, and a palette row is one index a pixel.
  if (header.channels < 1 || header.channels > 4 || png_get_bit_depth(png, info) != 8 ||
      header.row_bytes != std::size_t{header.width} * header.channels ||
      (header.indexed && header.channels != 1)) {
    png_error(png, "unexpected row layout");
  }
  return true;
}

bool ReadRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

bool ReadImage(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// Reads what follows the image data, so damage or a cut there is still noticed.
bool ReadEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

// The sink comes first because libpng is given its address while png is being initialized. That
// address must stay valid, so a Decoder is neither copied nor moved.
struct PngRowReader::Decoder {
  PngErrorSink sink;
  png_structp png = nullptr;
  png_infop info = nullptr;

  Decoder()
      : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning)),
        info(png != nullptr ? png_create_info_struct(png) : nullptr) {}
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

PngRowReader::PngRowReader() = default;
// Defined here, where Decoder is complete, because unique_ptr needs the full type to delete it.
PngRowReader::~PngRowReader() = default;

void PngRowReader::TakeError() {
  // A null decoder_ stands for a failed allocation, since there is then no sink to read from.
  error_ = decoder_ != nullptr ? decoder_->sink.message : "out of memory";
}

std::string PngRowReader::warnings() const {
  return decoder_ != nullptr ? decoder_->sink.warnings : "";
}

bool PngRowReader::Open(KernelStream* stream, const Quillon::Host::InputFile& input) {
  decoder_.reset(new (std::nothrow) Decoder);
  if (decoder_ == nullptr || decoder_->info == nullptr) {
    // Dropping the decoder makes TakeError say "out of memory" instead of the sink's default text.
    decoder_.reset();
    TakeError();
    return false;
  }
  // Owned by this frame and not by ReadHeader, so a longjmp there cannot leak it.
  const std::unique_ptr<Header> header(new (std::nothrow) Header);
  if (header == nullptr) {
    error_ = "out of memory";
    return false;
  }
  if (!ReadHeader(decoder_->png, decoder_->info, stream, input, *header)) {
    TakeError();
    return false;
  }
  // The side limit of 32767 makes the casts to signed lossless.
  width_ = static_cast<std::int32_t>(header->width);
  height_ = static_cast<std::int32_t>(header->height);
  indexed_ = header->indexed;
  interlaced_ = header->interlaced;
  channels_ = header->channels;
  // palette_count is 0 for other color types, so palette_ stays empty for them.
  for (int i = 0; i < header->palette_count; ++i) {
    const png_color c = header->colors[i];
    palette_.push_back(Rgba{c.red, c.green, c.blue, header->alpha[i]});
  }
  try {
    // An interlaced image leaves decoded_ empty, which NextRow takes as the sign that nothing has
    // been decoded yet.
    if (!interlaced_) decoded_.resize(header->row_bytes);
    if (!indexed_) rgba_.resize(std::size_t{header->width} * 4);
  } catch (const std::bad_alloc&) {
    error_ = "out of memory";
    return false;
  }
  return true;
}

void PngRowReader::Widen(const std::uint8_t* decoded) {
  std::uint8_t* out = rgba_.data();
  const auto width = static_cast<std::size_t>(width_);
  // The input moves on by channels_ bytes and the output by 4: gray 80 with alpha 40 becomes 80,
  // 80, 80, 40, and a missing alpha becomes 255.
  for (std::size_t x = 0; x < width; ++x, out += 4, decoded += channels_) {
    switch (channels_) {
      case 1:
        out[0] = out[1] = out[2] = decoded[0];
        out[3] = 255;
        break;
      case 2:
        out[0] = out[1] = out[2] = decoded[0];
        out[3] = decoded[1];
        break;
      case 3:
        out[0] = decoded[0];
        out[1] = decoded[1];
        out[2] = decoded[2];
        out[3] = 255;
        break;
      default:
        std::copy(decoded, decoded + 4, out);
        break;
    }
  }
}

const std::uint8_t* PngRowReader::NextRow() {
  // Also catches a call before a successful start, as height_ is then still 0.
  if (decoder_ == nullptr || next_row_ >= height_) {
    error_ = "no more rows";
    return nullptr;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * channels_;
  const std::uint8_t* decoded = nullptr;
  if (interlaced_) {
    // No row of an interlaced image is complete before the last pass, so the first call decodes
    // the whole image and later calls only pick out their row.
    if (decoded_.empty()) {
      std::vector<png_bytep> rows;
      try {
        decoded_.resize(row_bytes * static_cast<std::size_t>(height_));
        // The row pointers live here so that a longjmp into ReadImage skips no destructor. They
        // are set after decoded_ has its final size, because resizing may move it.
        rows.resize(static_cast<std::size_t>(height_));
      } catch (const std::bad_alloc&) {
        error_ = "out of memory for an interlaced image of " + std::to_string(width_) + " x " +
                 std::to_string(height_);
        return nullptr;
      }
      for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = decoded_.data() + y * row_bytes;
      if (!ReadImage(decoder_->png, rows.data())) {
        TakeError();
        return nullptr;
      }
    }
    decoded = decoded_.data() + static_cast<std::size_t>(next_row_) * row_bytes;
  } else {
    // Each call overwrites the same buffer, so the previous row is lost and rows can only be taken
    // in order.
    if (!ReadRow(decoder_->png, decoded_.data())) {
      TakeError();
      return nullptr;
    }
    decoded = decoded_.data();
  }
  // Taking the last row also reads the end of the file: with height 3, the third call returns null
  // if the chunks after the image data are broken.
  if (++next_row_ == height_ && !ReadEnd(decoder_->png)) {
    TakeError();
    return nullptr;
  }
  if (indexed_) {
    // A palette row has one channel, so row_bytes equals the width. Callers index the palette with
    // these bytes unchecked, so a bad index fails the row here.
    for (std::size_t x = 0; x < row_bytes; ++x) {
      if (decoded[x] >= palette_.size()) {
        error_ = "palette index beyond the palette";
        return nullptr;
      }
    }
    return decoded;
  }
  // Rows of four channels pass through here too, so an RGBA row always comes from rgba_.
  Widen(decoded);
  return rgba_.data();
}

}  // namespace Quillon::Tools
