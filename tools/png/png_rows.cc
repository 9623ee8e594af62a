// SPDX-License-Identifier: MIT
#include "tools/png/png_rows.h"

#include <png.h>

#include <algorithm>
#include <cctype>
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
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
  const std::size_t used = std::strlen(sink->warnings);
  std::snprintf(sink->warnings + used, sizeof sink->warnings - used, "%s%s", used == 0 ? "" : "; ",
                message);
}

// What libpng reads from: a stream of the input, and how much of it this
// reading may take.
struct Source {
  KernelStream* stream = nullptr;
  std::uint64_t read = 0;
  std::uint64_t limit = UINT64_MAX;
  const char* why = "";  // what the limit is, for the message
};

void ReadData(png_structp png, png_bytep data, std::size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (length > source->limit - source->read) {
    char message[200];
    std::snprintf(message, sizeof message, "holds more than %llu bytes, %s",
                  static_cast<unsigned long long>(source->limit), source->why);
    png_error(png, message);
  }
  source->read += length;
  while (length > 0) {
    const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(length, 1u << 30));
    if (Quillon::Host::StreamRead(source->stream, data, piece) != piece) {
      png_error(png, "file ends early");
    }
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
  int passes = 1;
  std::size_t channels = 0;
  std::size_t row_bytes = 0;  // of a decoded row
  std::uint64_t inflated = 0;  // the image data, filter bytes included
  int palette_count = 0;
  png_color colors[PNG_MAX_PALETTE_LENGTH] = {};
  png_byte alpha[PNG_MAX_PALETTE_LENGTH] = {};
  bool not_png = false;  // the first bytes are not the PNG signature
};

// The rows of a band of an interlaced file with rows of `row_bytes`.
std::size_t BandRows(std::size_t row_bytes, png_uint_32 height) {
  return std::clamp<std::size_t>(kBandBytes / row_bytes, 1, height);
}

// An interlaced file is decoded whole once per band: refused (png_error)
// when that would decode more rows than kMaxDecodedPerByte times the
// input's size allows, and more than kMinDecodedLimit.
void CheckBandedWork(png_structp png, const Quillon::Host::InputFile& input,
                     const Header& header) {
  const std::uint64_t rows = std::uint64_t{header.height} * header.row_bytes;
  const std::uint64_t band_rows = BandRows(header.row_bytes, header.height);
  const std::uint64_t bands = (header.height + band_rows - 1) / band_rows;
  const std::uint64_t work = bands * rows;
  if (work <= kMinDecodedLimit ||
      input.HoldsAtLeast((work + kMaxDecodedPerByte - 1) / kMaxDecodedPerByte)) {
    return;
  }
  char message[200];
  std::snprintf(message, sizeof message,
                "interlaced, %u x %u: decoded once for each of its %llu bands, %llu bytes of rows, "
                "more than %llu times the %s's %llu bytes",
                static_cast<unsigned>(header.width), static_cast<unsigned>(header.height),
                static_cast<unsigned long long>(bands), static_cast<unsigned long long>(work),
                static_cast<unsigned long long>(kMaxDecodedPerByte),
                input.streamed() ? "input" : "file",
                static_cast<unsigned long long>(input.held()));
  png_error(png, message);
}

bool ReadHeader(png_structp png, png_infop info, Source* source,
                const Quillon::Host::InputFile& input, Header& header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, ReadData);
  png_set_user_limits(png, 32767, 32767);
  // The signature first, so that a file of another kind is told as such
  // however short it is.
  png_byte signature[8];
  const std::uint32_t got = Quillon::Host::StreamRead(source->stream, signature, sizeof signature);
  source->read += got;
  if (png_sig_cmp(signature, 0, got) != 0) {
    header.not_png = true;
    png_error(png, "not a PNG file");
  }
  if (got < sizeof signature) png_error(png, "file ends early");
  png_set_sig_bytes(png, sizeof signature);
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
  header.inflated = inflated;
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
    png_set_scale_16(png);
  }
  header.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  header.passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header.channels = png_get_channels(png, info);
  header.row_bytes = png_get_rowbytes(png, info);
  if (header.channels < 1 || header.channels > 4 || png_get_bit_depth(png, info) != 8 ||
      header.row_bytes != std::size_t{header.width} * header.channels ||
      (header.indexed && header.channels != 1)) {
    png_error(png, "unexpected row layout");
  }
  if (header.interlaced) CheckBandedWork(png, input, header);
  return true;
}

bool ReadRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

// An interlaced file's rows [first, end) through every pass into `band`,
// `row_bytes` each; the other rows go through `scratch`. The last pass stops
// after the band, which ends the reading unless the band holds the last row.
bool DecodeBand(png_structp png, int passes, png_uint_32 height, png_uint_32 first, png_uint_32 end,
              std::size_t row_bytes, png_bytep band, png_bytep scratch) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height && (pass + 1 < passes || y < end); ++y) {
      png_read_row(png, y >= first && y < end ? band + (y - first) * row_bytes : scratch, nullptr);
    }
  }
  return true;
}

bool ReadEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

struct PngRowReader::Decoder {
  PngErrorSink sink;
  Source source;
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
PngRowReader::~PngRowReader() = default;

void PngRowReader::TakeError() {
  error_ = decoder_ != nullptr ? decoder_->sink.message : "out of memory";
  // libpng's own allocations ("Out of memory") and zlib's ("insufficient
  // memory") failing are the system's shortage, said alike.
  std::string lower = error_;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("memory") != std::string::npos) error_ = "out of memory";
}

std::string PngRowReader::warnings() const {
  return decoder_ != nullptr ? decoder_->sink.warnings : "";
}

bool PngRowReader::Open(KernelStream* stream, const Quillon::Host::InputFile& input) {
  input_ = &input;
  decoder_.reset(new (std::nothrow) Decoder);
  if (decoder_ == nullptr || decoder_->info == nullptr) {
    decoder_.reset();
    TakeError();
    return false;
  }
  const std::unique_ptr<Header> header(new (std::nothrow) Header);
  if (header == nullptr) {
    error_ = "out of memory";
    return false;
  }
  decoder_->source.stream = stream;
  decoder_->source.limit = read_limit_;
  decoder_->source.why = read_limit_why_;
  if (!ReadHeader(decoder_->png, decoder_->info, &decoder_->source, input, *header)) {
    TakeError();
    not_png_ = header->not_png;
    return false;
  }
  image_data_bytes_ = header->inflated;
  width_ = static_cast<std::int32_t>(header->width);
  height_ = static_cast<std::int32_t>(header->height);
  indexed_ = header->indexed;
  interlaced_ = header->interlaced;
  passes_ = header->passes;
  channels_ = header->channels;
  for (int i = 0; i < header->palette_count; ++i) {
    const png_color c = header->colors[i];
    palette_.push_back(Rgba{c.red, c.green, c.blue, header->alpha[i]});
  }
  try {
    const std::size_t band_rows = interlaced_ ? BandRows(header->row_bytes, header->height) : 1;
    decoded_.resize(band_rows * header->row_bytes);
    if (interlaced_) scratch_.resize(header->row_bytes);
    if (!indexed_ && channels_ != 4) rgba_.resize(std::size_t{header->width} * 4);
  } catch (const std::bad_alloc&) {
    error_ = "out of memory";
    return false;
  }
  // At most 2^28 pixels of 4 bytes: within 64 bits. Rows that cannot be kept
  // are read again instead.
  const std::uint64_t all_rows = std::uint64_t{delivered_bytes()} * header->height;
  if (all_rows <= keep_limit_) {
    kept_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(all_rows)]);
  }
  return true;
}

std::uint64_t PngDeclared::image_data_bytes() const noexcept {
  const int channels = color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
  const std::uint64_t bits = std::uint64_t{width} * static_cast<std::uint64_t>(channels * bit_depth);
  return ((bits + 7) / 8 + 1) * height;
}

std::optional<PngDeclared> PeekPngHeader(const Quillon::Host::InputFile& input) {
  const Quillon::Host::StreamPtr stream(input.NewStream());
  std::uint8_t head[33];
  if (stream == nullptr || Quillon::Host::StreamRead(stream.get(), head, sizeof head) != sizeof head ||
      png_sig_cmp(head, 0, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  const auto big_endian = [&head](std::size_t at) {
    return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
           std::uint32_t{head[at + 2]} << 8 | std::uint32_t{head[at + 3]};
  };
  PngDeclared declared;
  declared.width = big_endian(16);
  declared.height = big_endian(20);
  declared.bit_depth = head[24];
  declared.color_type = head[25];
  declared.interlaced = head[28] != 0;
  return declared;
}

std::size_t PngRowReader::delivered_bytes() const noexcept {
  return static_cast<std::size_t>(width_) * (indexed_ ? 1 : 4);
}

bool PngRowReader::rereads() const noexcept {
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * channels_;
  return interlaced_ && row_bytes > 0 && decoded_.size() / row_bytes < static_cast<std::size_t>(height_);
}

void PngRowReader::LimitRead(std::uint64_t bytes, const char* why) noexcept {
  read_limit_ = bytes;
  read_limit_why_ = why;
  if (decoder_ != nullptr) {
    decoder_->source.limit = bytes;
    decoder_->source.why = why;
  }
}

bool PngRowReader::Replay() {
  if (kept_ == nullptr || next_row_ != height_) return false;
  decoder_.reset();
  own_stream_.reset();
  replaying_ = true;
  next_row_ = 0;
  return true;
}

void PngRowReader::Release() {
  if (kept_ != nullptr) return;
  decoder_.reset();
  own_stream_.reset();
  std::vector<std::uint8_t>().swap(decoded_);
  std::vector<std::uint8_t>().swap(scratch_);
  std::vector<std::uint8_t>().swap(rgba_);
}

bool SameHeader(const PngRowReader& a, const PngRowReader& b) {
  return a.width() == b.width() && a.height() == b.height() && a.indexed() == b.indexed() &&
         a.interlaced() == b.interlaced() && a.palette() == b.palette();
}

const std::uint8_t* PngRowReader::Deliver(const std::uint8_t* row) {
  const std::size_t bytes = delivered_bytes();
  const auto y = static_cast<std::size_t>(next_row_ - 1);
  if (kept_ != nullptr) {
    // Kept rows are read again from memory: no reading follows to check.
    std::uint8_t* copy = kept_.get() + y * bytes;
    std::memcpy(copy, row, bytes);
    return copy;
  }
  if (ledger_ == nullptr) return row;
  bool same = false;
  try {
    same = ledger_->Note(y, row, bytes);
  } catch (const std::bad_alloc&) {
    error_ = "out of memory";
    return nullptr;
  }
  if (!same) {
    changed_ = true;
    error_ = "changed while it was read";
    return nullptr;
  }
  return row;
}

void PngRowReader::Widen(const std::uint8_t* decoded) {
  std::uint8_t* out = rgba_.data();
  const auto width = static_cast<std::size_t>(width_);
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
      default:  // 3
        out[0] = decoded[0];
        out[1] = decoded[1];
        out[2] = decoded[2];
        out[3] = 255;
        break;
    }
  }
}

bool PngRowReader::ReadBand() {
  if (next_row_ > 0) {
    // The decoder is past the band's first passes: the file again from its
    // first byte, with the same header.
    decoder_.reset();
    own_stream_.reset(input_->NewStream());
    decoder_.reset(new (std::nothrow) Decoder);
    const std::unique_ptr<Header> header(new (std::nothrow) Header);
    if (own_stream_ == nullptr || decoder_ == nullptr || decoder_->info == nullptr ||
        header == nullptr) {
      decoder_.reset();
      TakeError();
      return false;
    }
    decoder_->source.stream = own_stream_.get();
    decoder_->source.limit = read_limit_;
  decoder_->source.why = read_limit_why_;
    if (!ReadHeader(decoder_->png, decoder_->info, &decoder_->source, *input_, *header)) {
      TakeError();
      return false;
    }
    if (header->width != static_cast<png_uint_32>(width_) ||
        header->height != static_cast<png_uint_32>(height_) || header->channels != channels_) {
      changed_ = true;
      error_ = "changed while it was read";
      return false;
    }
  }
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * channels_;
  band_first_ = next_row_;
  band_end_ = static_cast<std::int32_t>(std::min<std::size_t>(
      static_cast<std::size_t>(height_), static_cast<std::size_t>(band_first_) +
                                             decoded_.size() / row_bytes));
  if (!DecodeBand(decoder_->png, passes_, static_cast<png_uint_32>(height_),
                  static_cast<png_uint_32>(band_first_),
                  static_cast<png_uint_32>(band_end_), row_bytes, decoded_.data(),
                  scratch_.data())) {
    TakeError();
    return false;
  }
  return true;
}

const std::uint8_t* PngRowReader::NextRow() {
  if (replaying_ && next_row_ < height_) {
    return kept_.get() + static_cast<std::size_t>(next_row_++) * delivered_bytes();
  }
  if (decoder_ == nullptr || next_row_ >= height_) {
    error_ = "no more rows";
    return nullptr;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * channels_;
  const std::uint8_t* decoded = nullptr;
  if (interlaced_) {
    if (next_row_ == band_end_ && !ReadBand()) return nullptr;
    decoded = decoded_.data() + static_cast<std::size_t>(next_row_ - band_first_) * row_bytes;
  } else {
    if (!ReadRow(decoder_->png, decoded_.data())) {
      TakeError();
      return nullptr;
    }
    decoded = decoded_.data();
  }
  if (++next_row_ == height_ && !ReadEnd(decoder_->png)) {
    TakeError();
    return nullptr;
  }
  if (indexed_) {
    for (std::size_t x = 0; x < row_bytes; ++x) {
      if (decoded[x] >= palette_.size()) {
        error_ = "palette index beyond the palette";
        return nullptr;
      }
    }
    return Deliver(decoded);
  }
  if (channels_ == 4) return Deliver(decoded);  // RGBA already
  Widen(decoded);
  return Deliver(rgba_.data());
}

}  // namespace Quillon::Tools
