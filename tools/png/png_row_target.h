// SPDX-License-Identifier: MIT
// What to-png loads into: a bitmap handle without pixel storage. It keeps the
// palette the codec hands over, and writes each row the codec delivers
// straight into a PNG file (PngWriter), so that no image is held in memory,
// whatever its size.
//
// The PNG file: a palette image (8 bits) is an indexed PNG, its entries
// transparent (tRNS) where they are "None" or of a transparent color; a
// true-color image is RGB (16 and 24 bits; with one transparent color, that
// color in tRNS; with more, RGBA) or RGBA (32 bits, its own alpha, and alpha
// 0 for the transparent colors). An ordinary file loaded as true color, whose
// alpha is 0 for "None" and else 255, is RGB like a 24-bit image when no
// pixel is "None" (see Transparency::ordinary).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillon-xpm/host/pixel_layout.h"
#include "quillon-xpm/host/quillon_kernel.h"
#include "tools/png/none_color.h"
#include "tools/png/png_writer.h"

namespace Quillon::Tools {

struct Transparency {
  // The palette entries of "None" (palette images only): by their alpha
  // when the codec tells it (`told_alpha`), else those of kNoneColor.
  bool none = true;
  bool told_alpha = false;
  // Further colors, in palette and true-color images alike. A 16-bit image
  // matches them in its own 5-6-5 precision.
  std::vector<Quillon::Host::Rgba> colors;
  // The 32-bit rows are those of an ordinary file loaded as true color: alpha
  // 0 for "None", else 255. Unless more than one of `colors` make the PNG
  // RGBA anyway, it is RGB when no pixel is "None" (or, without `none`, every
  // pixel opaque), and RGBA otherwise. The first row tells when the file has
  // no "None" line (XpmRowOpaque); else the rows are held, up to
  // kHeldRowsMax bytes, until one holds a "None" pixel or the last has come.
  bool ordinary = false;
  // When the held rows reach kHeldRowsMax undecided: with `restart`, the
  // target stops the load and undecided() answers true, so that the caller
  // can find out from a pass of its own whether some pixel is "None" and
  // load again into a target told so (`none_found`); without it the PNG is
  // RGBA.
  bool restart = false;
  std::optional<bool> none_found;
};

// The most bytes of rows a target holds while it does not know the PNG's
// color type: 1024 x 1024 pixels.
inline constexpr std::size_t kHeldRowsMax = std::size_t{4} << 20;

// True when some of the `width` pixels of a 32-bit row (4 bytes a pixel,
// alpha last) is not opaque: in an ordinary file loaded as true color, a
// "None" pixel.
[[nodiscard]] inline bool HasClearPixel(const std::uint8_t* row, std::int32_t width) noexcept {
  const std::size_t bytes = 4 * static_cast<std::size_t>(width);
  for (std::size_t i = 3; i < bytes; i += 4) {
    if (row[i] != 255) return true;
  }
  return false;
}

class PngRowTarget final : public Quillon::Kernel::BitmapHandle {
 public:
  // A PNG of the image `info` describes, written to `file` (the caller's),
  // one of `files_at_once` conversions side by side (PngWriter).
  PngRowTarget(std::FILE* file, const Quillon::Kernel::Codecs::FILEINFO& info,
               Transparency transparency, unsigned files_at_once = 1);
  PngRowTarget(const PngRowTarget&) = delete;
  PngRowTarget& operator=(const PngRowTarget&) = delete;
  ~PngRowTarget() override;

  // The load's FILEREADCALLBACK: pBitmap is the target, rows come in order
  // from the top, one at a time. A row it cannot take ends the load with
  // another value than 1; error() says why.
  static std::int32_t TakeRow(Quillon::Kernel::Codecs::FILEINFO* pFileInfo,
                              Quillon::Kernel::BitmapHandle* pBitmap, std::uint8_t* pRow,
                              std::uint32_t uFlags, std::int32_t nRow, std::int32_t nLines,
                              void* pUserData);

  // After a load that succeeded: the rest of the PNG file. False with the
  // reason in error().
  [[nodiscard]] bool Finish();

  // Empty until something failed: what the delivery lacked ("loaded without
  // a palette"), or what writing the PNG met ("No space left on device"),
  // which write_failed() tells apart.
  [[nodiscard]] const std::string& error() const noexcept { return error_; }
  [[nodiscard]] bool write_failed() const noexcept { return write_failed_; }

  // The load was stopped by the target to learn whether some pixel is
  // "None" (Transparency::restart); nothing was written.
  [[nodiscard]] bool undecided() const noexcept { return undecided_; }

  // For each of Transparency::colors, whether some pixel was of it; known
  // once Finish has answered true.
  [[nodiscard]] const std::vector<bool>& colors_met() const noexcept { return met_; }

 protected:
  std::int32_t ReplacePalette(const Quillon::Kernel::RgbQuad* palette, std::int32_t count) override;

 private:
  [[nodiscard]] bool Start(std::uint32_t flags);
  // The PNG's chunks before its image data, in `color`.
  [[nodiscard]] bool StartPng(PngColor color);
  [[nodiscard]] bool Take(const std::uint8_t* row, std::uint32_t flags);
  [[nodiscard]] bool Write(const std::uint8_t* row);
  // An ordinary file's row while the color type is not known.
  [[nodiscard]] bool Hold(const std::uint8_t* row);
  // The color type once known, and the rows held until then.
  [[nodiscard]] bool Decide(PngColor color);
  void ConvertTrueColor(const std::uint8_t* row);
  bool Fail(std::string why, bool writing = false);

  std::FILE* file_;
  Transparency transparency_;
  unsigned files_at_once_;
  Quillon::Kernel::RgbQuad palette_[256] = {};
  std::unique_ptr<PngWriter> writer_;
  PngColor color_ = PngColor::kPalette;
  std::unique_ptr<std::uint8_t[]> row_;  // a true-color row as the PNG has it
  bool used_[256] = {};                  // the palette entries some pixel had
  std::vector<bool> met_;
  bool opaque_ = false;              // an ordinary file's "None" pixels made opaque (no `none`)
  std::vector<std::uint8_t> held_;   // rows as loaded, while the color type is not known
  bool holding_ = false;
  bool undecided_ = false;
  std::int32_t taken_ = 0;  // rows the codec delivered
  std::int32_t rows_ = 0;   // rows written to the PNG
  std::string error_;
  bool write_failed_ = false;
};

}  // namespace Quillon::Tools
