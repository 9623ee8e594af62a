// SPDX-License-Identifier: MIT
#include "tools/png/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "tools/png/piece_deflate.h"
#include "tools/png/png_filter.h"

namespace Quillon::Tools {
namespace {

// libdeflate's levels that keep PNG files within a few percent of zlib's
// level 6 (libpng's default), measured on the bench's images: 5 for palette
// indices (1-2.5% larger, about 2.5 times as fast as zlib), 6 for filtered
// true-color rows (level 5 gives them 6% more). The same for the data
// compressed in pieces.
constexpr int kWholeIndexLevel = 5;
constexpr int kWholeFilteredLevel = 6;

// IDAT chunks of at most this much data each.
constexpr std::size_t kIdatMax = std::size_t{1} << 20;

void PutBigEndian(std::uint8_t* out, std::uint32_t value) noexcept {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// libdeflate's compressors, each kept for the next image once one is done
// with it: one takes some 600 KiB, which a batch of icons would otherwise map
// and unmap for every file. A pool of the process rather than one a thread:
// glibc allocates when a thread first uses a thread_local that has a
// destructor, and aborts when memory is short.
class CompressorPool {
 public:
  static CompressorPool& Instance() {
    static CompressorPool pool;
    return pool;
  }
  CompressorPool(const CompressorPool&) = delete;
  CompressorPool& operator=(const CompressorPool&) = delete;
  ~CompressorPool() {
    for (const auto& kept : kept_) {
      for (libdeflate_compressor* compressor : kept) libdeflate_free_compressor(compressor);
    }
  }

  // A kept compressor of `level` (kWholeIndexLevel or kWholeFilteredLevel),
  // or a new one; null when memory is short.
  [[nodiscard]] libdeflate_compressor* Take(int level) {
    {
      const std::lock_guard lock(mutex_);
      std::vector<libdeflate_compressor*>& kept = kept_[Slot(level)];
      if (!kept.empty()) {
        libdeflate_compressor* compressor = kept.back();
        kept.pop_back();
        return compressor;
      }
    }
    return libdeflate_alloc_compressor(level);
  }

  void Give(int level, libdeflate_compressor* compressor) noexcept {
    const std::lock_guard lock(mutex_);
    try {
      kept_[Slot(level)].push_back(compressor);
    } catch (const std::bad_alloc&) {
      libdeflate_free_compressor(compressor);
    }
  }

 private:
  CompressorPool() = default;
  static std::size_t Slot(int level) noexcept { return level == kWholeIndexLevel ? 0 : 1; }

  std::mutex mutex_;
  std::vector<libdeflate_compressor*> kept_[2];
};

// A compressor taken from the pool, given back when it goes.
class PooledCompressor {
 public:
  PooledCompressor() = default;
  PooledCompressor(const PooledCompressor&) = delete;
  PooledCompressor& operator=(const PooledCompressor&) = delete;
  ~PooledCompressor() {
    if (compressor_ != nullptr) CompressorPool::Instance().Give(level_, compressor_);
  }

  // False when memory is short.
  [[nodiscard]] bool Take(int level) {
    level_ = level;
    compressor_ = CompressorPool::Instance().Take(level);
    return compressor_ != nullptr;
  }
  [[nodiscard]] libdeflate_compressor* get() const noexcept { return compressor_; }

 private:
  int level_ = 0;
  libdeflate_compressor* compressor_ = nullptr;
};

}  // namespace

// Filters each row and compresses the image data, handing the compressed
// bytes to the writer's IDAT chunks.
class ImageDataCompressor {
 public:
  ImageDataCompressor(PngWriter& writer, std::size_t row_bytes, std::size_t bytes_per_pixel,
                      bool adaptive)
      : writer_(writer), filter_(row_bytes, bytes_per_pixel, adaptive), adaptive_(adaptive) {}
  ImageDataCompressor(const ImageDataCompressor&) = delete;
  ImageDataCompressor& operator=(const ImageDataCompressor&) = delete;
  virtual ~ImageDataCompressor() = default;

  // False with the writer's error set.
  [[nodiscard]] virtual bool Prepare(std::size_t data_bytes) = 0;
  [[nodiscard]] virtual bool Add(const std::uint8_t* row) = 0;
  [[nodiscard]] virtual bool End() = 0;

 protected:
  bool Emit(const std::uint8_t* data, std::size_t size) { return writer_.ImageData(data, size); }
  bool Fail(std::string why) { return writer_.Fail(std::move(why)); }

  PngWriter& writer_;
  RowFilter filter_;
  bool adaptive_;  // true-color rows, each with the filter that suits it
};

namespace {

// The whole filtered image kept, and compressed in one call at the end.
class WholeCompressor final : public ImageDataCompressor {
 public:
  using ImageDataCompressor::ImageDataCompressor;

  bool Prepare(std::size_t data_bytes) override {
    const bool compressor = compressor_.Take(adaptive_ ? kWholeFilteredLevel : kWholeIndexLevel);
    // Neither buffer is cleared first: the pages are touched only as far as
    // they are filled.
    data_.reset(new (std::nothrow) std::uint8_t[data_bytes]);
    if (!filter_.ok() || !compressor || data_ == nullptr) return Fail("out of memory");
    capacity_ = data_bytes;
    return true;
  }

  bool Add(const std::uint8_t* row) override {
    const std::size_t bytes = filter_.filtered_bytes();
    if (capacity_ - used_ < bytes) return Fail("more rows than the image has");
    filter_.FilterInto(row, data_.get() + used_);
    used_ += bytes;
    return true;
  }

  bool End() override {
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor_.get(), used_);
    const std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[bound]);
    if (out == nullptr) return Fail("out of memory");
    const std::size_t size =
        libdeflate_zlib_compress(compressor_.get(), data_.get(), used_, out.get(), bound);
    data_.reset();
    if (size == 0) return Fail("libdeflate could not compress the image data");
    return Emit(out.get(), size);
  }

 private:
  PooledCompressor compressor_;
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// Fed row by row and compressed in pieces side by side (piece_deflate.h), so
// that memory stays bounded and every core can help.
class StreamCompressor final : public ImageDataCompressor {
 public:
  StreamCompressor(PngWriter& writer, std::size_t row_bytes, std::size_t bytes_per_pixel,
                   bool adaptive, unsigned threads)
      : ImageDataCompressor(writer, row_bytes, bytes_per_pixel, adaptive),
        deflate_(adaptive ? kWholeFilteredLevel : kWholeIndexLevel, threads,
                 [this](const std::uint8_t* data, std::size_t size) { return Emit(data, size); }) {}

  bool Prepare(std::size_t) override {
    if (!filter_.ok() || !deflate_.Start()) return Fail("out of memory");
    return true;
  }

  bool Add(const std::uint8_t* row) override {
    return deflate_.Append(filter_.Filter(row), filter_.filtered_bytes()) || Failed();
  }

  bool End() override { return deflate_.Finish() || Failed(); }

 private:
  // False, with the compressor's reason unless the writer has its own.
  bool Failed() { return deflate_.error().empty() ? false : Fail(deflate_.error()); }

  PieceDeflate deflate_;
};

}  // namespace

PngWriter::PngWriter(std::FILE* file, PngLayout layout, unsigned files_at_once)
    : file_(file), layout_(std::move(layout)), files_at_once_(std::max(1u, files_at_once)) {}

PngWriter::~PngWriter() = default;

bool PngWriter::Fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  return false;
}

bool PngWriter::Chunk(const char (&type)[5], const std::uint8_t* data, std::size_t size) {
  std::uint8_t head[8];
  PutBigEndian(head, static_cast<std::uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  if (size > 0) crc = libdeflate_crc32(crc, data, size);
  std::uint8_t tail[4];
  PutBigEndian(tail, crc);
  if (std::fwrite(head, 1, sizeof head, file_) != sizeof head ||
      (size > 0 && std::fwrite(data, 1, size, file_) != size) ||
      std::fwrite(tail, 1, sizeof tail, file_) != sizeof tail) {
    return Fail(std::strerror(errno));
  }
  return true;
}

bool PngWriter::ImageData(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const std::size_t piece = std::min(size, kIdatMax);
    if (!Chunk("IDAT", data, piece)) return false;
    data += piece;
    size -= piece;
  }
  return true;
}

bool PngWriter::Start() {
  const PngLayout& l = layout_;
  if (l.width < 1 || l.height < 1)
    return Fail("no image of " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                " pixels");
  const bool palette = l.color == PngColor::kPalette;
  if (palette && (l.palette.empty() || l.palette.size() > 256)) {
    return Fail("palette of 1 to 256 entries needed");
  }
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::fwrite(kSignature, 1, sizeof kSignature, file_) != sizeof kSignature) {
    return Fail(std::strerror(errno));
  }
  std::uint8_t header[13] = {};
  PutBigEndian(header, static_cast<std::uint32_t>(l.width));
  PutBigEndian(header + 4, static_cast<std::uint32_t>(l.height));
  header[8] = 8;  // bits per sample; compression, filter and interlace methods 0
  header[9] = static_cast<std::uint8_t>(l.color);
  if (!Chunk("IHDR", header, sizeof header)) return false;

  if (palette) {
    std::uint8_t colors[3 * 256];
    std::uint8_t alpha[256];
    std::size_t alpha_count = 0;  // tRNS holds entries up to the last one not opaque
    for (std::size_t i = 0; i < l.palette.size(); ++i) {
      colors[3 * i] = l.palette[i].red;
      colors[3 * i + 1] = l.palette[i].green;
      colors[3 * i + 2] = l.palette[i].blue;
      alpha[i] = l.palette[i].alpha;
      if (alpha[i] != 255) alpha_count = i + 1;
    }
    if (!Chunk("PLTE", colors, 3 * l.palette.size())) return false;
    if (alpha_count > 0 && !Chunk("tRNS", alpha, alpha_count)) return false;
  } else if (l.color == PngColor::kRgb && l.transparent_key) {
    const Quillon::Host::Rgba key = *l.transparent_key;
    const std::uint8_t samples[6] = {0, key.red, 0, key.green, 0, key.blue};
    if (!Chunk("tRNS", samples, sizeof samples)) return false;
  }

  const std::size_t channels = ChannelsOf(l.color);
  const std::size_t row_bytes = static_cast<std::size_t>(l.width) * channels;
  // At most 2^31 rows of 1 + 4 (2^31 - 1) bytes: within 64 bits.
  const std::uint64_t data_bytes =
      std::uint64_t{1 + row_bytes} * static_cast<std::uint64_t>(l.height);
  if (data_bytes <= kWholeImageDataMax) {
    compressor_ = std::make_unique<WholeCompressor>(*this, row_bytes, channels, !palette);
  } else {
    // Asked only here: the answer costs a read of the system's list of cores.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    compressor_ = std::make_unique<StreamCompressor>(*this, row_bytes, channels, !palette,
                                                     std::clamp(cores / files_at_once_, 1u, 8u));
  }
  return compressor_->Prepare(static_cast<std::size_t>(data_bytes));
}

bool PngWriter::WriteRow(const std::uint8_t* row) {
  if (compressor_ == nullptr || !error_.empty()) return Fail("not started");
  if (rows_ == layout_.height) return Fail("more rows than the image has");
  if (!compressor_->Add(row)) return false;
  ++rows_;
  return true;
}

bool PngWriter::Finish() {
  if (compressor_ == nullptr || !error_.empty()) return Fail("not started");
  if (rows_ != layout_.height) return Fail("fewer rows than the image has");
  if (!compressor_->End()) return false;
  compressor_.reset();
  return Chunk("IEND", nullptr, 0);
}

}  // namespace Quillon::Tools
