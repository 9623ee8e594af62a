// SPDX-License-Identifier: MIT
// What the fuzz targets of xpmconv's PNG paths share: the input as a file
// (a memfd, named through /proc/self/fd) or as a pipe fed by a thread, a
// scratch folder for the outputs, a PNG decoded by libpng on its own, and an
// XPM file loaded through the codec. They run xpmconv's conversions in the
// fuzzing process, with its messages held back and dropped.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/file_stream.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/wide_name.h"

namespace Quillon::Fuzz {

using Quillon::Host::Rgba;

// The path of descriptor `fd`, which opens what it is open on.
[[nodiscard]] inline std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// The input as a regular file in memory.
class MemoryInputFile {
 public:
  explicit MemoryInputFile(std::span<const std::uint8_t> bytes)
      : fd_(::memfd_create("xpm-fuzz-input", MFD_CLOEXEC)) {
    XPM_FUZZ_CHECK(fd_ >= 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
      XPM_FUZZ_CHECK(wrote > 0);
      done += static_cast<std::size_t>(wrote);
    }
  }
  MemoryInputFile(const MemoryInputFile&) = delete;
  MemoryInputFile& operator=(const MemoryInputFile&) = delete;
  ~MemoryInputFile() { ::close(fd_); }

  [[nodiscard]] std::string path() const { return DescriptorPath(fd_); }

 private:
  int fd_;
};

// The input through a pipe, written by a thread of its own. The reader may
// stop early: Close() ends the reading end, and the writer with it.
class PipedInput {
 public:
  explicit PipedInput(std::span<const std::uint8_t> bytes) {
    // A writer whose reader has gone gets EPIPE, not the signal.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    XPM_FUZZ_CHECK(::pipe2(ends, O_CLOEXEC) == 0);
    read_end_ = ends[0];
    writer_ = std::thread([bytes, fd = ends[1]] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
      }
      ::close(fd);
    });
  }
  PipedInput(const PipedInput&) = delete;
  PipedInput& operator=(const PipedInput&) = delete;
  ~PipedInput() { Close(); }

  [[nodiscard]] std::string path() const { return DescriptorPath(read_end_); }

  void Close() {
    if (read_end_ >= 0) ::close(read_end_);
    read_end_ = -1;
    if (writer_.joinable()) writer_.join();
  }

 private:
  int read_end_ = -1;
  std::thread writer_;
};

// A folder of this process's own for outputs, made once.
[[nodiscard]] inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/xpm-fuzz-XXXXXX";
    XPM_FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  return folder;
}

// The bytes of the file at `path`, which is removed; nullopt when it is not
// there.
[[nodiscard]] inline std::optional<std::vector<std::uint8_t>> TakeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  ::unlink(path.c_str());
  return bytes;
}

// A PNG decoded by libpng as from-png reads one, but into RGBA for every
// kind of file: palette and tRNS expanded, 16-bit channels scaled, gray made
// RGB. Nullopt when libpng refuses it, or it has more than `max_pixels`.
struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Rgba> pixels;  // row by row from the top

  [[nodiscard]] Rgba at(std::uint32_t x, std::uint32_t y) const {
    return pixels[std::size_t{y} * width + x];
  }
};

namespace decode_detail {

struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

inline void ReadFromMemory(png_structp png, png_bytep out, std::size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->at < length) png_error(png, "ends early");
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

inline void QuietWarning(png_structp, png_const_charp) {}

[[noreturn]] inline void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The header, with the transforms set; false when libpng refuses it.
inline bool Start(png_structp png, png_infop info, Source* source, std::uint64_t max_pixels,
                  png_uint_32& width, png_uint_32& height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, source, ReadFromMemory);
  png_set_user_limits(png, 32767, 32767);
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  if (std::uint64_t{width} * height > max_pixels) return false;
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  (void)png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == std::size_t{width} * 4;
}

inline bool Rows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

}  // namespace decode_detail

[[nodiscard]] inline std::optional<DecodedPng> DecodePng(std::span<const std::uint8_t> bytes,
                                                         std::uint64_t max_pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                           decode_detail::QuietError, decode_detail::QuietWarning);
  XPM_FUZZ_CHECK(png != nullptr);
  png_infop info = png_create_info_struct(png);
  XPM_FUZZ_CHECK(info != nullptr);
  struct Free {
    png_structp* png;
    png_infop* info;
    ~Free() { png_destroy_read_struct(png, info, nullptr); }
  } free_later{&png, &info};
  decode_detail::Source source{bytes};
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!decode_detail::Start(png, info, &source, max_pixels, width, height)) return std::nullopt;
  std::vector<std::uint8_t> data(std::size_t{width} * height * 4);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = data.data() + std::size_t{y} * width * 4;
  if (!decode_detail::Rows(png, info, rows.data())) return std::nullopt;
  DecodedPng decoded{width, height, {}};
  decoded.pixels.reserve(std::size_t{width} * height);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    decoded.pixels.push_back(Rgba{data[i], data[i + 1], data[i + 2], data[i + 3]});
  }
  return decoded;
}

// An XPM file loaded through the codec's two requests; null when either
// fails.
[[nodiscard]] inline std::unique_ptr<Quillon::Host::Bitmap> LoadXpmFile(const std::string& path) {
  using namespace Quillon::Kernel::Codecs;
  Codec codec;
  FILEINFO info;
  const KernelCodecsRedirects redirects = Quillon::Host::FileRedirects();
  INFODISPATCH info_record = Quillon::Host::MakeInfoRecord(
      &info, Quillon::Host::OpenFileForReading(path), &redirects);
  const std::int32_t described = codec.fltInfo(&info_record);
  if (info_record.fd != nullptr) (void)redirects.Close(info_record.fd);
  auto bitmap = std::make_unique<Quillon::Host::Bitmap>();
  if (described != 1 || !bitmap->Allocate(info.BitsPerPixel, info.Width, info.Height)) {
    return nullptr;
  }
  const std::wstring name = Quillon::Host::WideName(path);
  LOADDISPATCH record = Quillon::Host::MakeLoadRecord(name.c_str(), &redirects, bitmap.get(), &info);
  if (codec.fltLoad(&record) != 1) return nullptr;
  return bitmap;
}

// Pixel (x, y) of a loaded bitmap: a palette image's through its palette,
// opaque.
[[nodiscard]] inline Rgba PixelAt(const Quillon::Host::Bitmap& bitmap, std::int32_t x,
                                  std::int32_t y) {
  if (bitmap.BitsPerPixel != 8) return Quillon::Host::ReadTrueColor(bitmap.Row(y), x, bitmap.BitsPerPixel);
  const Quillon::Kernel::RgbQuad c = bitmap.Palette()[bitmap.Row(y)[x]];
  return Rgba{c.rgbRed, c.rgbGreen, c.rgbBlue, 255};
}

}  // namespace Quillon::Fuzz
