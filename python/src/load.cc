// SPDX-License-Identifier: MIT
// The load request on a memory stream, through a bitmap of this file's own
// that keeps the palette and a row callback that gathers the rows as Pillow
// unpacks them: palette indices as they come, 16-bit 5-6-5 words widened to
// red, green and blue, 24- and 32-bit pixels as delivered (blue, green, red
// and alpha: the codec is asked for that order, which is also the byte-coded
// form's as the reference host saves it, so every 32-bit row has one layout).
#include "python/src/load.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "python/src/failure_text.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/stream.h"

namespace Quillon::Python {
namespace {

using Quillon::Kernel::BitmapHandle;
using Quillon::Kernel::RgbQuad;
using namespace Quillon::Kernel::Codecs;

// A rough bound on the pixel bytes a file of n bytes can give (4 bytes from
// a pixel of one character): memory for the rows is set aside up to it and
// grows past it only as rows arrive, so that a few bytes declaring a huge
// image cost no more than they hold.
constexpr std::size_t kBytesPerFileByte = 4;

// The bitmap the codec loads into: it keeps the palette the codec hands it;
// the rows go to the row callback.
class GatherBitmap final : public BitmapHandle {
 public:
  std::vector<RgbQuad> palette;

 protected:
  std::int32_t ReplacePalette(const RgbQuad* entries, std::int32_t count) override {
    if (count < 0) return 0;
    try {
      palette.assign(entries, entries + count);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return 1;
  }
};

// Where the row callback puts the rows.
struct Gathered {
  std::int32_t bits_per_pixel = 0;
  std::size_t in_row_bytes = 0;   // a delivered row
  std::size_t out_row_bytes = 0;  // a gathered row
  std::vector<std::uint8_t>* pixels = nullptr;
  bool transparent = false;  // a 32-bit pixel of alpha below 255 came
};

std::int32_t GatherRow(FILEINFO*, BitmapHandle*, std::uint8_t* pRow, std::uint32_t,
                       std::int32_t nRow, std::int32_t nLines, void* pUserData) {
  auto& out = *static_cast<Gathered*>(pUserData);
  if (nRow < 0 || nLines != 1) return ToInt(ResultCode::ErrorFileRead);
  const std::size_t at = static_cast<std::size_t>(nRow) * out.out_row_bytes;
  try {
    if (out.pixels->size() < at + out.out_row_bytes) out.pixels->resize(at + out.out_row_bytes);
  } catch (const std::bad_alloc&) {
    return ToInt(ResultCode::ErrorNoMemory);
  }
  std::uint8_t* row = out.pixels->data() + at;
  if (out.bits_per_pixel == 16) {
    for (std::size_t x = 0; x < out.in_row_bytes / 2; ++x) {
      const auto word = static_cast<std::uint16_t>(pRow[2 * x] | (pRow[2 * x + 1] << 8));
      const Quillon::Host::Rgba color = Quillon::Host::Unpack565(word);
      row[3 * x] = color.red;
      row[3 * x + 1] = color.green;
      row[3 * x + 2] = color.blue;
    }
    return 1;
  }
  std::memcpy(row, pRow, out.in_row_bytes);
  if (out.bits_per_pixel == 32 && !out.transparent) {
    for (std::size_t i = 3; i < out.in_row_bytes; i += 4) {
      if (row[i] != 0xFF) {
        out.transparent = true;
        break;
      }
    }
  }
  return 1;
}

// Opens the file's bytes, whatever the name.
KernelStream* OpenBytes(void* pContext, const wchar_t*, FileMode, FileAccess, FileShare) {
  return Quillon::Host::OpenMemoryReader(*static_cast<std::span<const std::uint8_t>*>(pContext));
}

}  // namespace

LoadedImage LoadXpm(std::span<const std::uint8_t> data, const XpmHeader& header,
                    bool keep_truncated) {
  const std::size_t width = static_cast<std::size_t>(std::max(header.width, 0));
  const std::size_t height = static_cast<std::size_t>(std::max(header.height, 0));
  Gathered gathered;
  gathered.bits_per_pixel = header.bits_per_pixel;
  gathered.in_row_bytes = width * Quillon::Host::BytesPerPixel(header.bits_per_pixel);
  gathered.out_row_bytes = header.bits_per_pixel == 16 ? 3 * width : gathered.in_row_bytes;
  LoadedImage image;
  gathered.pixels = &image.pixels;
  image.pixels.reserve(std::min(gathered.out_row_bytes * height,
                                kBytesPerFileByte * data.size() + gathered.out_row_bytes));

  KernelCodecsRedirects redirects;
  redirects.pContext = &data;
  redirects.Open = OpenBytes;
  redirects.Read = Quillon::Host::StreamRead;
  redirects.Write = Quillon::Host::StreamWrite;
  redirects.Seek = Quillon::Host::StreamSeek;
  redirects.Close = Quillon::Host::StreamClose;

  FILEINFO info;
  info.Format = FormatXpm;
  info.Width = header.width;
  info.Height = header.height;
  info.BitsPerPixel = header.bits_per_pixel;
  info.ViewPerspective = 1;
  GatherBitmap bitmap;
  bitmap.BitsPerPixel = header.bits_per_pixel;
  bitmap.Width = header.width;
  bitmap.Height = header.height;
  LOADDISPATCH record =
      Quillon::Host::MakeLoadRecord(L"", &redirects, &bitmap, &info, GatherRow, &gathered);

  Codec codec(kCodecLoadOptions);
  const std::int32_t result = codec.fltLoad(&record);
  const std::size_t image_bytes = gathered.out_row_bytes * height;
  if (result != ToInt(ResultCode::Success)) {
    const XpmLoadFailure failure = Codec::LastLoadFailure();
    if (!keep_truncated || failure.cause != XpmLoadFailureCause::DataEnded) {
      throw LoadFailed{LoadFailureText(failure, result),
                       result == ToInt(ResultCode::ErrorNoMemory) ||
                           failure.cause == XpmLoadFailureCause::NoMemory};
    }
    try {
      image.pixels.resize(image_bytes);
    } catch (const std::bad_alloc&) {
      throw LoadFailed{"out of memory", true};
    }
  }
  if (image.pixels.size() != image_bytes) {
    throw LoadFailed{"the codec delivered fewer rows than the image has"};
  }

  switch (header.bits_per_pixel) {
    case 8:
      image.mode = "P";
      image.rawmode = "P";
      image.palette = std::move(bitmap.palette);
      break;
    case 16:
      image.mode = "RGB";
      image.rawmode = "RGB";
      break;
    case 24:
      image.mode = "RGB";
      image.rawmode = "BGR";
      break;
    default:
      image.mode = gathered.transparent ? "RGBA" : "RGB";
      image.rawmode = gathered.transparent ? "BGRA" : "BGRX";
      break;
  }
  return image;
}

}  // namespace Quillon::Python
