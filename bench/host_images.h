// SPDX-License-Identifier: MIT
// What the codec's benchmark programs set up outside their timing: a
// reference-host bitmap sized for an input by the information request, the
// bitmaps of the generated save images, and the load and save requests a
// host makes for them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/wide_name.h"

namespace Quillon::Bench {

// A bitmap of the image's size and depth, from fltInfo over the bytes; null
// when the codec does not take them for an XPM image it can load.
[[nodiscard]] inline std::unique_ptr<Quillon::Host::Bitmap> BitmapFor(
    const std::vector<std::uint8_t>& bytes) {
  using namespace Quillon::Kernel::Codecs;
  FILEINFO info;
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(nullptr);
  INFODISPATCH request =
      Quillon::Host::MakeInfoRecord(&info, Quillon::Host::OpenMemoryReader(bytes), &redirects);
  Codec codec;
  const std::int32_t result = codec.fltInfo(&request);
  if (request.fd != nullptr) (void)Quillon::Host::StreamClose(request.fd);
  auto bitmap = std::make_unique<Quillon::Host::Bitmap>();
  if (result != ToInt(ResultCode::Success) ||
      !bitmap->Allocate(info.BitsPerPixel, info.Width, info.Height)) {
    return nullptr;
  }
  return bitmap;
}

// The generated save image as a bitmap: 8 bits with the 256-entry palette,
// or 24 bits in the reference host's blue, green, red order.
[[nodiscard]] inline std::unique_ptr<Quillon::Host::Bitmap> SaveBitmap(SaveKind kind) {
  auto bitmap = std::make_unique<Quillon::Host::Bitmap>();
  const std::int32_t bits = kind == SaveKind::kPalette256 ? 8 : 24;
  if (!bitmap->Allocate(bits, kLargeSide, kLargeSide)) return nullptr;
  for (std::int32_t y = 0; y < kLargeSide; ++y) {
    std::uint8_t* row = bitmap->Row(y);
    for (std::int32_t x = 0; x < kLargeSide; ++x) {
      if (kind == SaveKind::kPalette256) {
        *row++ = static_cast<std::uint8_t>(PaletteIndex(x, y, kLargeSide, kLargeSide, 256));
      } else {
        const Rgb color = TrueColorAt(x, y, kLargeSide, kLargeSide);
        *row++ = color.blue;
        *row++ = color.green;
        *row++ = color.red;
      }
    }
  }
  if (kind == SaveKind::kPalette256) {
    std::vector<Quillon::Kernel::RgbQuad> palette;
    for (std::uint32_t k = 0; k < 256; ++k) {
      const Rgb color = PaletteColor(k);
      palette.push_back({color.red, color.green, color.blue, 0});
    }
    if (!bitmap->SetPalette(palette)) return nullptr;
  }
  return bitmap;
}

// A load request for `path` through `redirects` into `bitmap`, which must
// match the image: rows are stored with the reference host's StoreRow.
class LoadRequest {
 public:
  LoadRequest(const std::string& path,
              const Quillon::Kernel::Codecs::KernelCodecsRedirects& redirects,
              Quillon::Host::Bitmap& bitmap)
      : name_(Quillon::Host::WideName(path)),
        request_(Quillon::Host::MakeLoadRecord(name_.c_str(), &redirects, &bitmap, &info_)) {}
  LoadRequest(const LoadRequest&) = delete;
  LoadRequest& operator=(const LoadRequest&) = delete;

  [[nodiscard]] Quillon::Kernel::Codecs::LOADDISPATCH* get() noexcept { return &request_; }

 private:
  std::wstring name_;
  Quillon::Kernel::Codecs::FILEINFO info_;
  Quillon::Kernel::Codecs::LOADDISPATCH request_;
};

// A save request of `bitmap` to `path` through `redirects`, with the
// reference host's row delegates.
class SaveRequest {
 public:
  SaveRequest(const std::string& path,
              const Quillon::Kernel::Codecs::KernelCodecsRedirects& redirects,
              Quillon::Host::Bitmap& bitmap)
      : name_(Quillon::Host::WideName(path)),
        request_(Quillon::Host::MakeSaveRecord(name_.c_str(), &redirects, &bitmap)) {}
  SaveRequest(const SaveRequest&) = delete;
  SaveRequest& operator=(const SaveRequest&) = delete;

  [[nodiscard]] Quillon::Kernel::Codecs::SAVEDISPATCH* get() noexcept { return &request_; }

 private:
  std::wstring name_;
  Quillon::Kernel::Codecs::SAVEDISPATCH request_;
};

}  // namespace Quillon::Bench
