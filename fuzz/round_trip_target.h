// SPDX-License-Identifier: MIT
// Save, then load back. The input makes a small bitmap: its first bytes give
// the depth, width, height, row order and (8 bits) palette size, the next
// ones the palette and the pixels, zeros once the input runs out. The bitmap
// is saved with fltSave to a memory stream through the reference save
// delegates, described and loaded again; every depth comes back exactly
// (an 8-bit pixel as its value modulo the palette size, which is what the
// writer encodes), and so does the palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "fuzz/info_target.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"

namespace Quillon::Fuzz {

// The input byte by byte; zeros after its end.
class ByteSource {
 public:
  explicit ByteSource(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}
  [[nodiscard]] std::uint8_t Next() noexcept { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

inline constexpr std::int32_t kLargestSide = 24;

// Saves `bitmap` into `file`; the save's result.
[[nodiscard]] inline std::int32_t SaveToMemory(Quillon::Host::Bitmap& bitmap, MemoryFile& file) {
  using namespace Quillon::Kernel::Codecs;
  host_counts = {};
  const KernelCodecsRedirects redirects = CountingRedirects(&file);
  SAVEDISPATCH record = Quillon::Host::MakeSaveRecord(L"round_trip.xpm", &redirects, &bitmap);
  record.SaveFileClean = CountingClean;
  Codec codec;
  return codec.fltSave(&record);
}

inline int RoundTripTarget(const std::uint8_t* data, std::size_t size) {
  using namespace Quillon::Kernel::Codecs;
  const InputCopy input(data, size);
  ByteSource in(input.span());
  const std::uint8_t depth_choice = in.Next() % 5;
  const std::int32_t width = 1 + in.Next() % kLargestSide;
  const std::int32_t height = 1 + in.Next() % kLargestSide;
  const std::int32_t view = in.Next() % 2;

  MemoryFile file;
  Quillon::Host::Bitmap source;
  if (depth_choice == 4) {
    // A depth the writer does not save: refused before anything is opened.
    source.BitsPerPixel = 4;
    source.Width = width;
    source.Height = height;
    XPM_FUZZ_CHECK(SaveToMemory(source, file) == -27 && host_counts.opens == 0);
    return 0;
  }
  const std::int32_t bits = 8 * (depth_choice + 1);
  XPM_FUZZ_CHECK(source.Allocate(bits, width, height));
  source.ViewPerspective = view;
  std::int32_t colors = 0;
  if (bits == 8) {
    colors = 1 + in.Next();
    Quillon::Kernel::RgbQuad palette[256] = {};
    for (std::int32_t k = 0; k < colors; ++k) {
      palette[k] = {in.Next(), in.Next(), in.Next(), 0};
    }
    XPM_FUZZ_CHECK(source.SetPalette({palette, static_cast<std::size_t>(colors)}));
  }
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = source.Row(y);
    for (std::size_t i = 0; i < source.RowBytes(); ++i) row[i] = in.Next();
  }

  XPM_FUZZ_CHECK(SaveToMemory(source, file) == 1);
  XPM_FUZZ_CHECK(host_counts.opens == 1 && host_counts.closes == 1 && host_counts.cleans == 1);

  FILEINFO info = kUntouchedInfo;
  XPM_FUZZ_CHECK(RequestInfo(file.bytes, info) == 1);
  XPM_FUZZ_CHECK(info.Width == width && info.Height == height && info.BitsPerPixel == bits);

  Quillon::Host::Bitmap loaded;
  XPM_FUZZ_CHECK(loaded.Allocate(bits, width, height));
  Quillon::Kernel::RgbQuad before_load{};
  loaded.pPalette = &before_load;  // a byte-coded load clears it
  RowCheck check;
  check.height = height;
  check.row_bytes = loaded.RowBytes();
  check.colors = static_cast<std::uint32_t>(colors);
  check.store = &loaded;
  XPM_FUZZ_CHECK(LoadChecked(file, loaded, info, check) == 1 && check.rows == height);

  // The file runs from the top row; row 0 is the top row when the view is 1.
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* want = source.Row(view == 1 ? y : height - 1 - y);
    const std::uint8_t* got = loaded.Row(y);
    for (std::size_t i = 0; i < source.RowBytes(); ++i) {
      const auto value = bits == 8 ? static_cast<std::uint8_t>(want[i] % colors) : want[i];
      XPM_FUZZ_CHECK(got[i] == value);
    }
  }
  if (bits == 8) {
    XPM_FUZZ_CHECK(loaded.nColors == colors);
    for (std::int32_t k = 0; k < colors; ++k) {
      const Quillon::Kernel::RgbQuad& a = source.pPalette[k];
      const Quillon::Kernel::RgbQuad& b = loaded.pPalette[k];
      XPM_FUZZ_CHECK(a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue);
    }
  } else {
    XPM_FUZZ_CHECK(loaded.pPalette == nullptr);
  }
  return 0;
}

}  // namespace Quillon::Fuzz
