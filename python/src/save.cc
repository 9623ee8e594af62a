// SPDX-License-Identifier: MIT
// The save request from a reference-host bitmap into memory. What reaches the
// codec depends on the colors: an indexed image goes as an 8-bit bitmap of
// just the palette entries it uses; an RGB or RGBA image of at most 256
// colors (every pixel of alpha below the threshold counted as one "None")
// goes as an 8-bit bitmap too, and one of more colors as a 24- or 32-bit
// bitmap saved as ordinary true color. The palette's alpha (rgbReserved) says
// which entries are "None", so the codec is created with told alpha.
#include "python/src/save.h"

#include <cstring>
#include <optional>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"

namespace Quillon::Python {
namespace {

using Quillon::Host::Bitmap;
using Quillon::Kernel::RgbQuad;
using namespace Quillon::Kernel::Codecs;

constexpr std::size_t kPaletteMax = 256;
constexpr std::uint8_t kOpaque = 0xFF;

// The colors of a palette being built, looked up by their packed value
// (red, green, blue, alpha 0 or 255): open addressing in a table four times
// the palette's size, so that a lookup is a multiply and a probe or two.
class ColorIndex {
 public:
  // The entry of `key`, added when new; nullopt once a 257th color comes.
  std::optional<std::uint8_t> Find(std::uint32_t key) {
    if (key == last_key_ && !colors_.empty()) return last_index_;
    std::size_t slot = (key * 2654435761u) >> (32 - kSlotBits);
    while (slots_[slot] != 0) {
      const std::uint8_t index = static_cast<std::uint8_t>(slots_[slot] - 1);
      if (colors_[index] == key) return Remember(key, index);
      slot = (slot + 1) & (kSlots - 1);
    }
    if (colors_.size() == kPaletteMax) return std::nullopt;
    const auto index = static_cast<std::uint8_t>(colors_.size());
    colors_.push_back(key);
    slots_[slot] = static_cast<std::uint16_t>(index + 1);
    return Remember(key, index);
  }

  [[nodiscard]] std::vector<RgbQuad> Palette() const {
    std::vector<RgbQuad> palette;
    for (const std::uint32_t key : colors_) {
      palette.push_back(RgbQuad{static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
                                static_cast<std::uint8_t>(key >> 16),
                                static_cast<std::uint8_t>(key >> 24)});
    }
    return palette;
  }

 private:
  static constexpr std::size_t kSlotBits = 10;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

  std::uint8_t Remember(std::uint32_t key, std::uint8_t index) {
    last_key_ = key;
    last_index_ = index;
    return index;
  }

  std::array<std::uint16_t, kSlots> slots_{};  // entry + 1, or 0 for free
  std::vector<std::uint32_t> colors_;
  std::uint32_t last_key_ = 0;
  std::uint8_t last_index_ = 0;
};

[[nodiscard]] std::size_t ChannelsOf(PixelKind kind) noexcept {
  switch (kind) {
    case PixelKind::kIndexed:
      return 1;
    case PixelKind::kRgb:
      return 3;
    case PixelKind::kRgba:
      return 4;
  }
  return 1;
}

// A pixel as a palette key: every pixel below the threshold is the one
// transparent key (all zero), so they share one "None" entry.
[[nodiscard]] std::uint32_t KeyOf(const std::uint8_t* p, PixelKind kind,
                                  std::int32_t threshold) noexcept {
  if (kind == PixelKind::kRgba && p[3] < threshold) return 0;
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (std::uint32_t{kOpaque} << 24);
}

[[nodiscard]] Bitmap& Allocated(Bitmap& bitmap, std::int32_t bits, const SaveRequest& request) {
  if (!bitmap.Allocate(bits, request.width, request.height)) {
    throw SaveFailed{"the image is too large to save"};
  }
  return bitmap;
}

// An indexed image: the entries its pixels use, in index order, the
// transparent ones as one.
void FillFromIndexed(const SaveRequest& request, Bitmap& bitmap) {
  std::array<bool, kPaletteMax> used{};
  for (const std::uint8_t index : request.pixels) used[index] = true;
  std::array<std::uint8_t, kPaletteMax> renumbered{};
  std::vector<RgbQuad> palette;
  std::optional<std::uint8_t> none;
  for (std::size_t i = 0; i < kPaletteMax; ++i) {
    if (!used[i]) continue;
    RgbQuad entry = i < request.palette.size() ? request.palette[i] : RgbQuad{0, 0, 0, kOpaque};
    const bool transparent = entry.rgbReserved < request.alpha_threshold;
    if (transparent && none) {
      renumbered[i] = *none;
      continue;
    }
    entry.rgbReserved = transparent ? 0 : kOpaque;
    renumbered[i] = static_cast<std::uint8_t>(palette.size());
    if (transparent) none = renumbered[i];
    palette.push_back(entry);
  }
  const auto width = static_cast<std::size_t>(request.width);
  for (std::int32_t y = 0; y < request.height; ++y) {
    const std::uint8_t* in = request.pixels.data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* out = bitmap.Row(y);
    for (std::size_t x = 0; x < width; ++x) out[x] = renumbered[in[x]];
  }
  if (!bitmap.SetPalette(palette)) throw SaveFailed{"the palette has more than 256 entries"};
}

// An RGB or RGBA image of at most 256 colors as palette indices; false (the
// bitmap's rows then say nothing) when it has more.
[[nodiscard]] bool FillFromFewColors(const SaveRequest& request, Bitmap& bitmap) {
  const std::size_t channels = ChannelsOf(request.kind);
  const auto width = static_cast<std::size_t>(request.width);
  ColorIndex colors;
  for (std::int32_t y = 0; y < request.height; ++y) {
    const std::uint8_t* in = request.pixels.data() + static_cast<std::size_t>(y) * width * channels;
    std::uint8_t* out = bitmap.Row(y);
    for (std::size_t x = 0; x < width; ++x, in += channels) {
      const std::optional<std::uint8_t> index =
          colors.Find(KeyOf(in, request.kind, request.alpha_threshold));
      if (!index) return false;
      out[x] = *index;
    }
  }
  if (!bitmap.SetPalette(colors.Palette()))
    throw SaveFailed{"the palette has more than 256 entries"};
  return true;
}

// The pixels as 24- or 32-bit rows: red, green, blue (and alpha: 0 below the
// threshold, else 255) for the true-color save; blue, green, red (and alpha
// as it is) for the byte-coded form, as the reference host lays them out.
void FillTrueColor(const SaveRequest& request, Bitmap& bitmap) {
  const std::size_t channels = ChannelsOf(request.kind);
  const auto width = static_cast<std::size_t>(request.width);
  for (std::int32_t y = 0; y < request.height; ++y) {
    const std::uint8_t* in = request.pixels.data() + static_cast<std::size_t>(y) * width * channels;
    std::uint8_t* out = bitmap.Row(y);
    if (!request.byte_coded) {
      std::memcpy(out, in, width * channels);
      if (request.kind == PixelKind::kRgba) {
        for (std::size_t x = 0; x < width; ++x) {
          out[4 * x + 3] = out[4 * x + 3] < request.alpha_threshold ? 0 : kOpaque;
        }
      }
      continue;
    }
    for (std::size_t x = 0; x < width; ++x, in += channels, out += channels) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (channels == 4) out[3] = in[3];
    }
  }
}

}  // namespace

std::vector<std::uint8_t> SaveXpm(const SaveRequest& request) {
  if (request.width < 1 || request.height < 1) {
    throw SaveFailed{"an image of no pixels cannot be saved as XPM"};
  }
  const std::size_t expected = static_cast<std::size_t>(request.width) *
                               static_cast<std::size_t>(request.height) * ChannelsOf(request.kind);
  if (request.pixels.size() != expected) throw SaveFailed{"the pixel data does not fit the size"};

  XpmOptions options = XpmOptionsFullColor;
  std::optional<Bitmap> bitmap(std::in_place);
  if (request.kind == PixelKind::kIndexed) {
    FillFromIndexed(request, Allocated(*bitmap, 8, request));
  } else if (request.byte_coded || !FillFromFewColors(request, Allocated(*bitmap, 8, request))) {
    // A fresh bitmap: the 8-bit one's memory goes before the wider one's comes.
    bitmap.emplace();
    const std::int32_t bits = request.kind == PixelKind::kRgba ? 32 : 24;
    FillTrueColor(request, Allocated(*bitmap, bits, request));
    if (request.byte_coded) options &= ~XpmOptionTrueColorSave;
  }

  Quillon::Host::MemoryFile file;
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(&file);
  SAVEDISPATCH record = Quillon::Host::MakeSaveRecord(request.name.c_str(), &redirects, &*bitmap);
  Codec codec(options);
  const std::int32_t result = codec.fltSave(&record);
  if (result != ToInt(ResultCode::Success)) {
    const std::string_view name = ResultCodeName(result);
    throw SaveFailed{std::string("the codec could not save the image (") +
                     (name.empty() ? std::to_string(result) : std::string(name)) + ")"};
  }
  return std::move(file.bytes);
}

}  // namespace Quillon::Python
