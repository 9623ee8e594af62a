// SPDX-License-Identifier: MIT
#include "gdk-pixbuf/pixbuf_save.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "gdk-pixbuf/codec_access.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/stream.h"

namespace Quillon::Pixbuf {
namespace {

using Quillon::Host::kHostBadRow;
using Quillon::Host::kHostOk;
using Quillon::Host::kHostUnsupported;
using Quillon::Kernel::BitmapHandle;
using Quillon::Kernel::RgbQuad;
using Quillon::Kernel::Codecs::FILESAVECALLBACK;
using Quillon::Kernel::Codecs::FileAccess;
using Quillon::Kernel::Codecs::FileMode;
using Quillon::Kernel::Codecs::FileShare;
using Quillon::Kernel::Codecs::KernelCodecsRedirects;
using Quillon::Kernel::Codecs::KernelStream;
using Quillon::Kernel::Codecs::SAVEDISPATCH;
using Quillon::Kernel::Codecs::SAVEFILESTRUCT;
using Quillon::Kernel::Codecs::SeekOrigin;

// The most colors an 8-bit index can tell apart, with the transparent one counted among them.
constexpr std::size_t kPaletteMax = 256;
// The key of the transparent color: above every 0xRRGGBB.
constexpr std::uint32_t kTransparentKey = 0x01000000u;

// A write stream that hands its window to the sink whenever it fills.
class SinkWriter final : public KernelStream {
 public:
  static constexpr std::size_t kWindow = 64 * 1024;

  SinkWriter(SaveSink sink, void* context, GError** error)
      : sink_(sink), context_(context), error_(error), window_(kWindow) {
    // The free part of the window runs from write_next to write_limit. window_ is never resized,
    // so both pointers stay valid.
    write_next = window_.data();
    write_limit = window_.data() + window_.size();
  }

  std::uint32_t ReadSlow(std::uint8_t*, std::uint32_t) override { return 0; }
  std::uint32_t WriteSlow(const char* text, std::uint32_t length) override {
    // The buffered bytes go out first, so that the output keeps its order even when `text`
    // bypasses the window below.
    if (!Flush()) return 0;
    // Text longer than the whole window goes straight to the sink. Anything shorter fits now,
    // because the flush has just emptied the window.
    if (length > window_.size()) return Pass(text, length) ? length : 0;
    std::memcpy(write_next, text, length);
    write_next += length;
    return length;
  }
  // Bytes already handed to the sink can't be taken back, so seeking is refused.
  std::int64_t Seek(std::int64_t, SeekOrigin) override { return -1; }
  // Sends what is left in the window; without this call the end of the file would be lost. It also
  // returns false if an earlier write failed.
  bool Finish() override { return Flush(); }

  [[nodiscard]] bool failed() const noexcept { return failed_; }

 private:
  [[nodiscard]] bool Pass(const char* bytes, std::size_t size) {
    // Once the sink has failed it isn't called again, so the first error stays and no later piece
    // follows a gap.
    if (failed_) return false;
    if (size != 0 && !sink_(bytes, size, context_, error_)) failed_ = true;
    return !failed_;
  }
  [[nodiscard]] bool Flush() {
    const auto used = static_cast<std::size_t>(write_next - window_.data());
    // Reset even if the sink then fails: the bytes are dropped, and failed_ makes every later
    // write fail too.
    write_next = window_.data();
    return Pass(window_.data(), used);
  }

  SaveSink sink_;
  void* context_;
  GError** error_;
  std::vector<char> window_;
  bool failed_ = false;
};

// What the save reads the pixels from, and how: through the palette's index
// of each color, or as red, green, blue and alpha.
class SaveSource final : public BitmapHandle {
 public:
  // Keeps a pointer to the pixbuf's pixels and no reference to the pixbuf, so the caller has to
  // keep it alive and unchanged while this object is in use.
  SaveSource(GdkPixbuf* pixbuf, int threshold) noexcept
      : pixels_(gdk_pixbuf_read_pixels(pixbuf)),
        rowstride_(static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf))),
        channels_(static_cast<std::size_t>(gdk_pixbuf_get_n_channels(pixbuf))),
        threshold_(threshold) {
    Width = gdk_pixbuf_get_width(pixbuf);
    Height = gdk_pixbuf_get_height(pixbuf);
  }

  // Counts the colors; at most 256 makes a palette bitmap, more a 32-bit one.
  void Plan() {
    BitsPerPixel = 8;
    // The break below leaves only the inner loop; the test of BitsPerPixel here ends the outer
    // one.
    for (std::int32_t y = 0; y < Height && BitsPerPixel == 8; ++y) {
      const std::uint8_t* row = Row(y);
      for (std::int32_t x = 0; x < Width; ++x) {
        const std::uint32_t key = Key(row + static_cast<std::size_t>(x) * channels_);
        if (index_.contains(key)) continue;
        // Reached only by a color not seen before, so exactly 256 colors still make a palette and
        // the 257th switches to 32 bits.
        if (index_.size() == kPaletteMax) {
          BitsPerPixel = 32;
          break;
        }
        // The size before the insert is the new entry's index, at most 255 here, so it fits in a
        // byte. Entries are numbered in the order their colors first appear.
        const auto entry = static_cast<std::uint8_t>(index_.size());
        index_.emplace(key, entry);
        palette_[entry] = key == kTransparentKey
                              ? Quillon::Kernel::Codecs::XpmNoneColor
                              : RgbQuad{static_cast<std::uint8_t>(key >> 16),
                                        static_cast<std::uint8_t>(key >> 8),
                                        static_cast<std::uint8_t>(key), 255};
      }
    }
    if (BitsPerPixel == 8) {
      nColors = static_cast<std::int32_t>(index_.size());
      pPalette = palette_.data();
    } else {
      // The true-color path doesn't look anything up, so the partial index is dropped.
      index_.clear();
    }
    // One row at the chosen depth: an image 10 pixels wide needs 10 bytes with a palette and 40
    // without.
    row_.assign(static_cast<std::size_t>(Width) * static_cast<std::size_t>(BitsPerPixel / 8), 0);
  }

  [[nodiscard]] std::uint8_t* RowBuffer() noexcept { return row_.data(); }

  // Row `y` at the bitmap's depth into the row buffer.
  void Fill(std::int32_t y) {
    const std::uint8_t* in = Row(y);
    std::uint8_t* out = row_.data();
    if (BitsPerPixel == 8) {
      // A value no key can have, as the largest is 0x01000000, so the first pixel is always looked
      // up. After that a run of equal pixels costs one lookup.
      std::uint32_t last_key = std::numeric_limits<std::uint32_t>::max();
      std::uint8_t last_entry = 0;
      for (std::int32_t x = 0; x < Width; ++x, in += channels_) {
        const std::uint32_t key = Key(in);
        if (key != last_key) {
          last_key = key;
          // at() would throw for an unknown color, but Plan() has indexed every pixel whenever the
          // depth is 8.
          last_entry = index_.at(key);
        }
        out[x] = last_entry;
      }
      return;
    }
    for (std::int32_t x = 0; x < Width; ++x, in += channels_, out += 4) {
      const bool transparent = Transparent(in);
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      // The file's transparency is all or nothing, so alpha is reduced to 0 or 255: with threshold
      // 128, an alpha of 127 gives 0 and 128 gives 255.
      out[3] = transparent ? 0 : 255;
    }
  }

 protected:
  // The palette comes from Plan(), and the indexes in index_ depend on it, so replacing it is
  // refused.
  std::int32_t ReplacePalette(const RgbQuad*, std::int32_t) override { return 0; }

 private:
  [[nodiscard]] const std::uint8_t* Row(std::int32_t y) const noexcept {
    return pixels_ + static_cast<std::size_t>(y) * rowstride_;
  }
  [[nodiscard]] bool Transparent(const std::uint8_t* pixel) const noexcept {
    // Alpha is at most 255, so a threshold of 0 matches no pixel and 256 matches all of them.
    // Without an alpha channel nothing is transparent.
    return channels_ == 4 && pixel[3] < threshold_;
  }
  [[nodiscard]] std::uint32_t Key(const std::uint8_t* pixel) const noexcept {
    // All transparent pixels share one key whatever their color, so together they take a single
    // palette entry. An opaque pixel 0x12, 0x34, 0x56 gets the key 0x123456.
    if (Transparent(pixel)) return kTransparentKey;
    return (std::uint32_t{pixel[0]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[2];
  }

  const std::uint8_t* pixels_;
  std::size_t rowstride_;
  std::size_t channels_;
  int threshold_;
  std::unordered_map<std::uint32_t, std::uint8_t> index_;
  std::array<RgbQuad, kPaletteMax> palette_{};
  std::vector<std::uint8_t> row_;
};

std::int32_t SourceInit(BitmapHandle* pBitmap, BitmapHandle** ppSaveBitmap,
                        std::int32_t nBitsPerPixel, std::uint32_t*, std::uint8_t** ppRowBuffer,
                        std::int32_t nLines, FILESAVECALLBACK, void* pUserData,
                        SAVEFILESTRUCT** ppSaveFile) {
  auto* source = static_cast<SaveSource*>(pUserData);
  // Fill() writes one row at the depth Plan() chose, so any other request is refused here, before
  // a row is read.
  if (nLines != 1 || nBitsPerPixel != source->BitsPerPixel) return kHostUnsupported;
  *ppSaveBitmap = pBitmap;
  *ppRowBuffer = source->RowBuffer();
  *ppSaveFile = nullptr;
  return kHostOk;
}

std::int32_t SourceGetRows(BitmapHandle*, BitmapHandle*, std::uint8_t* pRowBuffer,
                           std::uint32_t uRow, std::int32_t nLines, std::uint32_t,
                           FILESAVECALLBACK, void* pUserData, SAVEFILESTRUCT*) {
  auto* source = static_cast<SaveSource*>(pUserData);
  // Fill() always writes to the source's own buffer, so a call that names another one would get no
  // data and is refused.
  if (nLines != 1 || pRowBuffer != source->RowBuffer() ||
      uRow >= static_cast<std::uint32_t>(source->Height)) {
    return kHostBadRow;
  }
  source->Fill(static_cast<std::int32_t>(uRow));
  return kHostOk;
}

// Only clears the pointers: the bitmap and the row buffer belong to the SaveSource, which lives in
// SaveXpm.
void SourceClean(BitmapHandle*, BitmapHandle*& pSaveBitmap, std::uint32_t&,
                 std::uint8_t*& pRowBuffer, SAVEFILESTRUCT*& pSaveFile) {
  pSaveBitmap = nullptr;
  pRowBuffer = nullptr;
  pSaveFile = nullptr;
}

struct SinkTarget {
  SaveSink sink;
  void* context;
  GError** error;
  bool opened = false;  // a save opens its output once
};

KernelStream* OpenSink(void* pContext, const wchar_t*, FileMode mode, FileAccess, FileShare) {
  auto* target = static_cast<SinkTarget*>(pContext);
  // A second open would start the output again after bytes may have reached the sink, so only the
  // first one succeeds.
  if (mode != FileMode::Create || target->opened) return nullptr;
  target->opened = true;
  return new (std::nothrow) SinkWriter(target->sink, target->context, target->error);
}

// The threshold the options give, or -1 (with *error set) for a bad value.
[[nodiscard]] int Threshold(gchar** keys, gchar** values, GError** error) {
  int threshold = kDefaultAlphaThreshold;
  // The list ends at a null key, and other keys are skipped. If the option is given more than
  // once, the last value counts, but each one must be valid.
  for (std::size_t i = 0; keys != nullptr && keys[i] != nullptr; ++i) {
    if (std::strcmp(keys[i], kAlphaThresholdOption) != 0) continue;
    const char* text = values != nullptr && values[i] != nullptr ? values[i] : "";
    gchar* end = nullptr;
    const gint64 value = g_ascii_strtoll(text, &end, 10);
    // Rejects text without digits, anything after the number (such as "12x") and values out of
    // range. A number too large for 64 bits is clamped by g_ascii_strtoll and so fails the range
    // test as well.
    if (end == text || *end != '\0' || value < 0 || value > 256) {
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION,
                  "XPM alpha-threshold must be a whole number from 0 to 256, not \"%s\"", text);
      return -1;
    }
    threshold = static_cast<int>(value);
  }
  return threshold;
}

}  // namespace

bool SaveXpm(GdkPixbuf* pixbuf, gchar** option_keys, gchar** option_values, SaveSink sink,
             void* sink_context, GError** error) noexcept {
  try {
    // SaveSource reads one byte per channel and three or four channels per pixel, so other layouts
    // have to be turned away before it is built.
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        (gdk_pixbuf_get_n_channels(pixbuf) != 3 && gdk_pixbuf_get_n_channels(pixbuf) != 4)) {
      g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                          "XPM saving takes 8-bit RGB and RGBA images only");
      return false;
    }
    const int threshold = Threshold(option_keys, option_values, error);
    if (threshold < 0) return false;

    SaveSource source(pixbuf, threshold);
    source.Plan();
    const CodecPtr codec = MakeFullColorCodec();
    if (!codec) {
      g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                          "Cannot write XPM image: not enough memory");
      return false;
    }
    // Carries the caller's `error`, so that a sink failure inside the codec is reported there
    // directly.
    SinkTarget target{sink, sink_context, error};
    KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(nullptr);
    redirects.pContext = &target;
    redirects.Open = OpenSink;
    SAVEDISPATCH record;
    record.pszFile = L"image";
    record.pRedirects = &redirects;
    record.pBitmap = &source;
    // A codec that goes by each entry's alpha ignores this; the transparent
    // entry holds the None color and alpha 0 for either kind.
    record.uFlags = Quillon::Kernel::Codecs::XpmSaveNoneColor;
    record.SaveFileInit = SourceInit;
    record.SaveFileGetRows = SourceGetRows;
    record.SaveFileClean = SourceClean;
    // The three callbacks cast this back to SaveSource, so it has to be the same object as
    // pBitmap.
    record.pUserData = &source;
    const std::int32_t result = codec->fltSave(&record);
    if (result == 1) return true;
    // A sink that failed has said why.
    if (error != nullptr && *error == nullptr) {
      g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                  "Cannot write XPM image (result %d)", static_cast<int>(result));
    }
    return false;
  } catch (...) {
    // Building the index, the row buffer or the write window can throw. An error that is already
    // set is left alone, as a GError must not be overwritten.
    if (error != nullptr && *error == nullptr) {
      g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                          "Cannot write XPM image: not enough memory");
    }
    return false;
  }
}

}  // namespace Quillon::Pixbuf
