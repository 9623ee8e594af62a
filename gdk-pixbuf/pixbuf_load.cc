// SPDX-License-Identifier: MIT
#include "gdk-pixbuf/pixbuf_load.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/stream.h"

namespace Quillon::Pixbuf {
namespace {

using Quillon::Host::kHostBadRow;
using Quillon::Host::kHostNoMemory;
using Quillon::Host::kHostOk;
using Quillon::Kernel::BitmapHandle;
using Quillon::Kernel::RgbQuad;
using Quillon::Kernel::Codecs::FILEINFO;
using Quillon::Kernel::Codecs::FileAccess;
using Quillon::Kernel::Codecs::FileMode;
using Quillon::Kernel::Codecs::FileShare;
using Quillon::Kernel::Codecs::KernelCodecsRedirects;
using Quillon::Kernel::Codecs::KernelStream;

// One entry for each value of a byte, so an 8-bit pixel can index a table of this size without a
// range check.
constexpr std::int32_t kPaletteMax = 256;

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const noexcept { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// The bitmap the codec sees: the palette it hands over, no pixels (rows go
// straight into the pixbuf).
class PaletteBitmap final : public BitmapHandle {
 public:
  // The size and depth are set before the load starts, from the shape that the probe found.
  explicit PaletteBitmap(const XpmShape& shape) noexcept {
    BitsPerPixel = shape.bits_per_pixel;
    Width = shape.width;
    Height = shape.height;
  }

  // No range check: the index must be below kPaletteMax. Start() keeps to that by looping over a
  // table of the same size.
  [[nodiscard]] const RgbQuad& Entry(std::size_t index) const noexcept { return palette_[index]; }

 protected:
  std::int32_t ReplacePalette(const RgbQuad* palette, std::int32_t count) override {
    // Returns 0 to refuse a palette and 1 once it is taken. A null pointer is accepted with a
    // count of 0, where nothing is copied.
    if (count < 0 || count > kPaletteMax || (count > 0 && palette == nullptr)) return 0;
    std::copy_n(palette, count, palette_.begin());
    nColors = count;
    // Points at this object's own copy, so the caller's array need not outlive the call.
    pPalette = palette_.data();
    return 1;
  }

 private:
  std::array<RgbQuad, kPaletteMax> palette_{};
};

// Where the rows go: the pixbuf, made when the first row comes (after the
// palette, which says whether it needs alpha).
class RowTarget {
 public:
  // A dry target checks the rows and keeps none: it makes no pixbuf.
  RowTarget(const XpmShape& shape, const PaletteBitmap& bitmap, bool dry) noexcept
      : shape_(shape), bitmap_(bitmap), dry_(dry) {}

  // Stores one row at position `y`, converted to the pixbuf's channels. The position comes from
  // `y` and not from a running pointer, so rows may come in any order.
  [[nodiscard]] std::int32_t Take(const std::uint8_t* row, std::int32_t y) noexcept {
    if (row == nullptr || y < 0 || y >= shape_.height) return kHostBadRow;
    // A dry run leaves before the pixbuf is made and before rows_ is counted, so it costs no image
    // memory.
    if (dry_) return kHostOk;
    if (!pixbuf_ && !Start()) return kHostNoMemory;
    // Rows are rowstride_ bytes apart, which can be more than the pixels need: 5 RGB pixels take
    // 15 bytes, but a stride rounded up to 4 is 16. The product is formed in size_t so that a
    // large image doesn't overflow an int.
    std::uint8_t* out =
        pixels_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowstride_);
    const auto width = static_cast<std::size_t>(shape_.width);
    // Each byte is a palette index. colors_ already holds the bytes in pixbuf order, so a pixel is
    // a plain copy of 4 bytes, or of 3 when there is no alpha.
    if (shape_.bits_per_pixel == 8) {
      if (channels_ == 4) {
        for (std::size_t x = 0; x < width; ++x) std::memcpy(out + 4 * x, colors_[row[x]].data(), 4);
      } else {
        for (std::size_t x = 0; x < width; ++x) std::memcpy(out + 3 * x, colors_[row[x]].data(), 3);
      }
    } else if (!shape_.byte_coded) {
      // Copied unchanged at 4 bytes a pixel, so this relies on rows that are already red, green,
      // blue, alpha and on the four channels Start() chooses for 32 bits.
      std::memcpy(out, row, 4 * width);
    } else {
      for (std::int32_t x = 0; x < shape_.width; ++x) {
        const Quillon::Host::Rgba c = Quillon::Host::ReadTrueColor(row, x, shape_.bits_per_pixel);
        std::uint8_t* p = out + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels_);
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
        if (channels_ == 4) p[3] = c.alpha;
      }
    }
    // Counted only after the row is stored; Release() compares the count with the height.
    ++rows_;
    return kHostOk;
  }

  // The pixbuf once every row has come, else null.
  [[nodiscard]] PixbufPtr Release() noexcept {
    // With too few rows the partly filled pixbuf stays here and is released together with the
    // target.
    if (rows_ != shape_.height) return nullptr;
    return std::move(pixbuf_);
  }

 private:
  // Works out the colors first and makes the pixbuf second, because alpha has to be settled before
  // allocation: 32-bit images have it, 8-bit ones only if an entry is transparent, other depths
  // never.
  [[nodiscard]] bool Start() noexcept {
    bool alpha = shape_.bits_per_pixel == 32;
    if (shape_.bits_per_pixel == 8) {
      // The codec tells each entry's alpha: 0 for "None", 255 for a color.
      for (std::size_t i = 0; i < colors_.size(); ++i) {
        const RgbQuad& entry = bitmap_.Entry(i);
        // Alpha 127 counts as transparent and 128 as opaque. Entries at or past nColors are never
        // transparent, so unused slots can't add an alpha channel. cmp_less compares the unsigned
        // index with the signed count correctly.
        const bool transparent = std::cmp_less(i, bitmap_.nColors) && entry.rgbReserved < 128;
        // A transparent entry becomes four zero bytes, so its palette color doesn't reach the
        // pixbuf.
        colors_[i] = transparent ? std::array<std::uint8_t, 4>{0, 0, 0, 0}
                                 : std::array<std::uint8_t, 4>{entry.rgbRed, entry.rgbGreen,
                                                               entry.rgbBlue, 255};
        alpha = alpha || transparent;
      }
    }
    // gdk_pixbuf_new gives null when the size overflows or memory runs out; Take() reports that as
    // kHostNoMemory.
    pixbuf_.reset(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha ? TRUE : FALSE, 8, shape_.width,
                                 shape_.height));
    if (!pixbuf_) return false;
    pixels_ = gdk_pixbuf_get_pixels(pixbuf_.get());
    rowstride_ = gdk_pixbuf_get_rowstride(pixbuf_.get());
    channels_ = gdk_pixbuf_get_n_channels(pixbuf_.get());
    return true;
  }

  XpmShape shape_;
  // A reference, so the bitmap must outlive the target. RunLoad declares the bitmap first for that
  // reason.
  const PaletteBitmap& bitmap_;
  bool dry_;
  std::array<std::array<std::uint8_t, 4>, kPaletteMax> colors_{};
  PixbufPtr pixbuf_;
  std::uint8_t* pixels_ = nullptr;
  int rowstride_ = 0;
  int channels_ = 0;
  std::int32_t rows_ = 0;
};

std::int32_t TakeRow(FILEINFO*, BitmapHandle*, std::uint8_t* pRow, std::uint32_t,
                     std::int32_t nRow, std::int32_t nLines, void* pUserData) {
  // Take() handles a single row, so a call with several rows is refused instead of storing only
  // the first.
  if (nLines != 1) return kHostBadRow;
  return static_cast<RowTarget*>(pUserData)->Take(pRow, nRow);
}

// The memory redirects, opening the bytes the context points to.
KernelStream* OpenBytes(void* pContext, const wchar_t*, FileMode mode, FileAccess, FileShare) {
  // Only opening existing data is allowed. The context is the address of RunLoad's `bytes`
  // parameter, valid until fltLoad has returned.
  if (mode != FileMode::Open) return nullptr;
  return Quillon::Host::OpenMemoryReader(*static_cast<std::span<const std::uint8_t>*>(pContext));
}

// A null `error` is fine: g_set_error then does nothing.
void SetError(GError** error, GdkPixbufError code, const char* reason) {
  g_set_error(error, GDK_PIXBUF_ERROR, code, "Cannot read XPM image: %s", reason);
}

// One load of `bytes` into a new pixbuf (null with *error set), or, dry, a
// load that keeps no row (null either way; *error set when it fails).
GdkPixbuf* RunLoad(std::span<const std::uint8_t> bytes, const XpmShape& shape, bool dry,
                   GError** error) {
  const CodecPtr codec = MakeFullColorCodec();
  if (!codec) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory");
    return nullptr;
  }
  // Starts from the ready-made memory table and replaces the context and Open, so that opening
  // leads to `bytes`.
  KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(nullptr);
  redirects.pContext = &bytes;
  redirects.Open = OpenBytes;
  // The answer the shape came from: the load checks the file still says it.
  FILEINFO info;
  info.Format = Quillon::Kernel::Codecs::FormatXpm;
  info.Width = shape.width;
  info.Height = shape.height;
  info.BitsPerPixel = shape.bits_per_pixel;
  PaletteBitmap bitmap(shape);
  RowTarget target(shape, bitmap, dry);
  // The record holds only addresses of the locals above, so all of them must stay alive until
  // fltLoad returns.
  auto record = Quillon::Host::MakeLoadRecord(L"", &redirects, &bitmap, &info, TakeRow, &target);
  const std::int32_t result = codec->fltLoad(&record);
  // 1 is success; any other result is turned into a GError.
  if (result != 1) {
    SetLoadError(error, result);
    return nullptr;
  }
  // A successful result alone is not enough: Release() still gives null if the rows counted don't
  // add up to the height.
  PixbufPtr pixbuf = target.Release();
  if (!pixbuf && !dry) SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "rows are missing");
  // Passes the reference on to the caller, who must unref it.
  return pixbuf.release();
}

}  // namespace

GdkPixbuf* DecodeXpm(std::span<const std::uint8_t> bytes, const XpmShape& shape,
                     GError** error) noexcept {
  try {
    // Every pixel takes at least one character: data shorter than that ends
    // before the last row. The load that finds where runs without a pixbuf,
    // so that a short file announcing a huge image allocates nothing.
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(shape.width) * static_cast<std::uint64_t>(shape.height);
    // For example, a header of 50000 x 50000 means 2,500,000,000 pixels, so a 1000-byte file goes
    // through the dry run first. That product wouldn't fit in 32 signed bits, hence the 64-bit
    // casts.
    if (bytes.size() < pixels) {
      // A separate error, because the dry run returns null either way and the caller's `error` may
      // itself be null. If the dry run sets no error, the normal load follows.
      GError* dry_error = nullptr;
      (void)RunLoad(bytes, shape, true, &dry_error);
      if (dry_error != nullptr) {
        g_propagate_error(error, dry_error);
        return nullptr;
      }
    }
    return RunLoad(bytes, shape, false, error);
  } catch (...) {
    SetError(error, GDK_PIXBUF_ERROR_FAILED, "the decoder failed");
    return nullptr;
  }
}

GdkPixbuf* LoadXpm(std::span<const std::uint8_t> bytes, GError** error) noexcept {
  XpmShape shape;
  if (!ProbeXpm(bytes, shape)) {
    SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
             "no opening /* XPM */ comment and values line the decoder takes");
    return nullptr;
  }
  return DecodeXpm(bytes, shape, error);
}

// Runs once per load, as soon as the header is known: asks the application first, then checks that
// a pixbuf of this size is possible.
bool IncrementalLoad::CheckHeader(GError** error) {
  gint width = shape_.width;
  gint height = shape_.height;
  // The callback gets copies. A zero written back refuses the image; any other value leaves shape_
  // as it is, and the image is decoded at the file's own size.
  if (callbacks_.size != nullptr) {
    callbacks_.size(&width, &height, callbacks_.user_data);
    if (width == 0 || height == 0) {
      SetError(error, GDK_PIXBUF_ERROR_FAILED, "the application refused the image's size");
      return false;
    }
  }
  // The result is negative when the size overflows. Alpha is assumed because the palette isn't
  // known yet, and four channels are the larger case.
  if (gdk_pixbuf_calculate_rowstride(GDK_COLORSPACE_RGB, TRUE, 8, shape_.width, shape_.height) <
      0) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "the image is too large");
    return false;
  }
  return true;
}

bool IncrementalLoad::Append(const std::uint8_t* bytes, std::size_t size,
                             GError** error) noexcept {
  if (failed_) {
    SetError(error, GDK_PIXBUF_ERROR_FAILED, "the load has failed already");
    return false;
  }
  try {
    data_.bytes.insert(data_.bytes.end(), bytes, bytes + size);
  } catch (...) {
    failed_ = true;
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory");
    return false;
  }
  const std::size_t kept = data_.bytes.size();
  // After a probe of 100 bytes finds no header, the next waits for at least 200, then 400, so many
  // small pieces don't each cause a new scan from the start. The first piece is probed at once, as
  // probed_size_ is still 0.
  if (header_known_ || kept < 2 * probed_size_) return true;
  if (!ProbeXpm(data_.bytes, shape_)) {
    probed_size_ = kept;
    return true;
  }
  // Set before the check, so that Finish() doesn't call the size callback a second time.
  header_known_ = true;
  try {
    if (CheckHeader(error)) return true;
  } catch (...) {
    SetError(error, GDK_PIXBUF_ERROR_FAILED, "the decoder failed");
  }
  // Reached by a refusal and by an exception alike; later calls to Append() and Finish() then fail
  // at once.
  failed_ = true;
  return false;
}

bool IncrementalLoad::Finish(GError** error) noexcept {
  if (failed_) {
    SetError(error, GDK_PIXBUF_ERROR_FAILED, "the load was refused");
    return false;
  }
  try {
    // The last probe may have been too early: if it failed at 100 bytes and the file ended at 150,
    // Append() did not try again. The complete data is probed here.
    if (!header_known_) {
      if (!ProbeXpm(data_.bytes, shape_)) {
        SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                 data_.bytes.empty()
                     ? "no data"
                     : "no opening /* XPM */ comment and values line the decoder takes");
        return false;
      }
      header_known_ = true;
      if (!CheckHeader(error)) return false;
    }
    // Holds this function's reference, dropped on return, after both callbacks have run.
    const PixbufPtr pixbuf(DecodeXpm(data_.bytes, shape_, error));
    if (!pixbuf) return false;
    // The loader keeps its own reference.
    if (callbacks_.prepared != nullptr) {
      callbacks_.prepared(pixbuf.get(), nullptr, callbacks_.user_data);
    }
    if (callbacks_.updated != nullptr) {
      // The whole image is reported as one updated area, since no part was shown earlier.
      callbacks_.updated(pixbuf.get(), 0, 0, shape_.width, shape_.height, callbacks_.user_data);
    }
    return true;
  } catch (...) {
    SetError(error, GDK_PIXBUF_ERROR_FAILED, "the decoder failed");
    return false;
  }
}

}  // namespace Quillon::Pixbuf
