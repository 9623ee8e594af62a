// SPDX-License-Identifier: MIT
#include "tools/png/png_row_target.h"

#include <algorithm>
#include <new>
#include <utility>

#include "quillon-xpm/codec/codec.h"

namespace Quillon::Tools {
namespace {

using Quillon::Host::Rgba;
using Quillon::Kernel::RgbQuad;

// What TakeRow answers when the target stopped the load; error() says why.
constexpr std::int32_t kStopped = -1000;
constexpr std::int32_t kBadRow = -7;

// Alpha takes no part, so a listed transparent color matches whatever alpha either side carries.
[[nodiscard]] bool SameColor(Rgba a, Rgba b) noexcept {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Whether `pixel` of a `bits`-deep image is of `color`; a 16-bit pixel at
// its own precision.
[[nodiscard]] bool Matches(Rgba pixel, Rgba color, std::int32_t bits) noexcept {
  // Both sides go through the same packing, so a color that 5-6-5 cannot hold exactly still
  // matches the pixels it became.
  if (bits == 16) return Quillon::Host::Pack565(pixel) == Quillon::Host::Pack565(color);
  return SameColor(pixel, color);
}

}  // namespace

PngRowTarget::PngRowTarget(std::FILE* file, const Quillon::Kernel::Codecs::FILEINFO& info,
                           Transparency transparency, unsigned files_at_once)
    : file_(file), transparency_(std::move(transparency)), files_at_once_(files_at_once) {
  BitsPerPixel = info.BitsPerPixel;
  Width = info.Width;
  Height = info.Height;
  ViewPerspective = 1;
  // Sized from the member, since the parameter has been moved from by now.
  met_.assign(transparency_.colors.size(), false);
}

PngRowTarget::~PngRowTarget() = default;

// Answers 1 when the palette is taken, 0 when it is refused. The entries are copied, at most the
// 256 that palette_ holds. A count of 0 is accepted here, but StartPng then fails for want of a
// palette.
std::int32_t PngRowTarget::ReplacePalette(const RgbQuad* palette, std::int32_t count) {
  if (count < 0 || count > 256 || (count > 0 && palette == nullptr)) return 0;
  std::copy(palette, palette + count, palette_);
  pPalette = palette_;
  nColors = count;
  return 1;
}

// Keeps the first failure only, so a later one cannot hide the cause. The answer is false in every
// case, which lets callers return the call itself.
bool PngRowTarget::Fail(std::string why, bool writing) {
  if (!error_.empty()) return false;
  error_ = std::move(why);
  write_failed_ = writing;
  return false;
}

// Runs on the first row, not in the constructor, because the palette and the row flags are known
// only by then.
bool PngRowTarget::Start(std::uint32_t flags) {
  const std::vector<Rgba>& colors = transparency_.colors;
  if (BitsPerPixel == 8) return StartPng(PngColor::kPalette);
  // An ordinary file's "None" pixels are opaque without `none`.
  opaque_ = BitsPerPixel == 32 && transparency_.ordinary && !transparency_.none;
  if (BitsPerPixel == 32 && transparency_.ordinary && colors.size() <= 1) {
    if (opaque_ || (flags & Quillon::Kernel::Codecs::XpmRowOpaque) != 0 ||
        transparency_.none_found == false) {
      return StartPng(PngColor::kRgb);
    }
    // An empty none_found equals neither false nor true, so only an undecided image gets past both
    // tests and starts holding rows.
    if (transparency_.none_found == true) return StartPng(PngColor::kRgba);
    holding_ = true;
    return true;
  }
  // An RGB file's tRNS names a single color, so two or more need an alpha channel: a 24-bit image
  // with one color becomes RGB, with two RGBA.
  return StartPng(BitsPerPixel == 32 || colors.size() > 1 ? PngColor::kRgba : PngColor::kRgb);
}

bool PngRowTarget::StartPng(PngColor color) {
  PngLayout layout;
  layout.width = Width;
  layout.height = Height;
  const std::vector<Rgba>& colors = transparency_.colors;
  if (color == PngColor::kPalette) {
    if (pPalette == nullptr || nColors < 1) return Fail("loaded without a palette");
    for (std::int32_t i = 0; i < nColors; ++i) {
      const RgbQuad& c = palette_[i];
      const Rgba entry{c.rgbRed, c.rgbGreen, c.rgbBlue, 255};
      // With told alpha, 127 counts as "None" and 128 does not.
      const bool none =
          transparency_.told_alpha ? c.rgbReserved < 128 : SameColor(entry, kNoneColor);
      const bool transparent =
          (transparency_.none && none) ||
          std::any_of(colors.begin(), colors.end(), [&](Rgba t) { return SameColor(entry, t); });
      layout.palette.push_back(
          {entry.red, entry.green, entry.blue, static_cast<std::uint8_t>(transparent ? 0 : 255)});
    }
  } else if (color == PngColor::kRgb && colors.size() == 1) {
    // The key is the color as this image's pixels have it.
    layout.transparent_key = BitsPerPixel == 16
                                 ? Quillon::Host::Unpack565(Quillon::Host::Pack565(colors[0]))
                                 : colors[0];
  }
  color_ = color;
  layout.color = color_;
  if (color_ != PngColor::kPalette) {
    // At most 32767 pixels of 4 bytes.
    row_.reset(new (std::nothrow)
                   std::uint8_t[static_cast<std::size_t>(Width) * ChannelsOf(color_)]);
    if (row_ == nullptr) return Fail("out of memory", true);
  }
  writer_ = std::make_unique<PngWriter>(file_, std::move(layout), files_at_once_);
  if (!writer_->Start()) return Fail(writer_->error(), true);
  return true;
}

void PngRowTarget::ConvertTrueColor(const std::uint8_t* row) {
  const std::vector<Rgba>& colors = transparency_.colors;
  const bool alpha = color_ == PngColor::kRgba;
  std::uint8_t* out = row_.get();
  for (std::int32_t x = 0; x < Width; ++x) {
    Rgba c = Quillon::Host::ReadTrueColor(row, x, BitsPerPixel);
    // Comes before the color matching, so that a listed color still ends with alpha 0.
    if (opaque_) c.alpha = 255;
    // No early exit: two listed colors may match the same pixel, as when they pack to one 5-6-5
    // value, and each must be marked as met.
    for (std::size_t k = 0; k < colors.size(); ++k) {
      if (!Matches(c, colors[k], BitsPerPixel)) continue;
      met_[k] = true;
      c.alpha = 0;
    }
    *out++ = c.red;
    *out++ = c.green;
    *out++ = c.blue;
    // In an RGB file the alpha is dropped; the key in the layout marks the transparent pixels
    // instead.
    if (alpha) *out++ = c.alpha;
  }
}

bool PngRowTarget::Take(const std::uint8_t* row, std::uint32_t flags) {
  // The row is counted before it is handled, so Start runs once and Hold can tell the last row by
  // taken_ == Height.
  if (taken_++ == 0 && !Start(flags)) return false;
  return holding_ ? Hold(row) : Write(row);
}

bool PngRowTarget::Write(const std::uint8_t* row) {
  if (color_ == PngColor::kPalette) {
    if (!transparency_.colors.empty()) {
      // Only indices are noted here; Finish turns them into colors.
      for (std::int32_t x = 0; x < Width; ++x) used_[row[x]] = true;
    }
  } else {
    ConvertTrueColor(row);
    row = row_.get();
  }
  if (!writer_->WriteRow(row)) return Fail(writer_->error(), true);
  ++rows_;
  return true;
}

bool PngRowTarget::Hold(const std::uint8_t* row) {
  // Rows of 4 bytes a pixel, "None" the only alpha below 255.
  const std::size_t bytes = 4 * static_cast<std::size_t>(Width);
  // The rows held so far go before this one.
  if (HasClearPixel(row, Width)) return Decide(PngColor::kRgba) && Write(row);
  // Tested after the "None" check, so a last row with a clear pixel still gives RGBA.
  if (taken_ == Height) return Decide(PngColor::kRgb) && Write(row);
  // At width 1024 a row is 4096 bytes: 1024 rows fill the 4194304 bytes exactly, and row 1025 gets
  // here unless it settles the type itself.
  if (held_.size() + bytes > kHeldRowsMax) {
    if (!transparency_.restart) return Decide(PngColor::kRgba) && Write(row);
    // Stops the load with error() left empty, so the caller has to ask undecided() to tell this
    // from a failure.
    undecided_ = true;
    return false;
  }
  try {
    held_.insert(held_.end(), row, row + bytes);
  } catch (const std::bad_alloc&) {
    // Caught here so that the exception does not pass through the codec that called TakeRow.
    return Fail("out of memory");
  }
  return true;
}

// StartPng must come first, as Write needs the writer and the row buffer it creates. The held rows
// then go out in the order they came.
bool PngRowTarget::Decide(PngColor color) {
  holding_ = false;
  if (!StartPng(color)) return false;
  const std::size_t bytes = 4 * static_cast<std::size_t>(Width);
  for (std::size_t at = 0; at < held_.size(); at += bytes) {
    if (!Write(held_.data() + at)) return false;
  }
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<std::uint8_t>().swap(held_);
  return true;
}

std::int32_t PngRowTarget::TakeRow(Quillon::Kernel::Codecs::FILEINFO*,
                                   Quillon::Kernel::BitmapHandle*, std::uint8_t* pRow,
                                   std::uint32_t uFlags, std::int32_t nRow, std::int32_t nLines,
                                   void* pUserData) {
  auto* target = static_cast<PngRowTarget*>(pUserData);
  // nRow counts from 0, so it must equal the number of rows taken so far; a skipped or repeated
  // row is refused.
  if (target == nullptr || pRow == nullptr || nLines != 1 || nRow != target->taken_) {
    if (target != nullptr) target->Fail("rows out of order");
    return kBadRow;
  }
  return target->Take(pRow, uFlags) ? 1 : kStopped;
}

bool PngRowTarget::Finish() {
  if (!error_.empty()) return false;
  // No writer means that no row got as far as starting the PNG.
  if (writer_ == nullptr || !writer_->Finish()) {
    return writer_ != nullptr ? Fail(writer_->error(), true) : Fail("no rows delivered");
  }
  if (BitsPerPixel == 8) {
    for (std::size_t k = 0; k < transparency_.colors.size(); ++k) {
      for (std::int32_t i = 0; i < nColors; ++i) {
        const RgbQuad& c = palette_[i];
        // An entry counts only if some pixel used it. Where several entries share a color, one
        // used entry is enough.
        if (used_[i] &&
            SameColor({c.rgbRed, c.rgbGreen, c.rgbBlue, 255}, transparency_.colors[k])) {
          met_[k] = true;
        }
      }
    }
  }
  return true;
}

}  // namespace Quillon::Tools
