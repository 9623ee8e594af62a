// SPDX-License-Identifier: MIT
// The XPM writer. A bitmap of 8 bits per pixel becomes an ordinary XPM 3 file:
// one color line per palette entry and a code of one character per pixel (up
// to 64 colors) or two (up to 256). A bitmap of 16, 24 or 32 bits per pixel is
// not reduced to a palette but written in a byte-coded form that only this
// codec reads back: the color field of the values line tells the depth
// (65535, 16777215, 4294967295), 256 color lines with two-character codes
// label the byte values 0 to 255 (as a gray ramp), and each pixel is written
// as the codes of its 2, 3 or 4 bytes in the order the host's row buffer holds
// them. Colors are 12-digit hexadecimal, each channel the 16-bit value of its
// byte (v * 257: #ffffffffffff for white); no names. With XpmSaveNoneColor in
// the save flags a palette entry of exactly the None color is "None"; with
// XpmOptionToldAlpha, an entry of alpha below 128. With XpmOptionTrueColorSave
// a 24- or 32-bit bitmap is an ordinary XPM file instead (true_color_save.h).
//
// Every piece of output is one Write (save_output.h). The first Write that
// takes fewer bytes than it was given, or a Close that reports lost data,
// ends the save with ErrorFileWrite.
#include "writer/writer.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "codec/close_stream.h"
#include "quillon-xpm/codec/codec.h"
#include "writer/array_name.h"
#include "writer/save_output.h"
#include "writer/true_color_save.h"

namespace Quillon::Kernel::Codecs {
namespace {

using Quillon::Kernel::BitmapHandle;
using Quillon::Kernel::KernelMethods;
using Quillon::Kernel::RgbQuad;

// Position k is the code character of color k (one-character codes), or of
// digit k in base 64 (two-character codes). Neither a space nor a quote.
constexpr std::string_view kCodeAlphabet =
    ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
static_assert(kCodeAlphabet.size() == 64);

constexpr std::int32_t kMaxColors = 256;
constexpr std::int32_t kMaxOneCharColors = 64;

// The code of every byte value a row can hold, already reduced modulo the
// color count, so a pixel costs one lookup. One-character codes use the first
// character of each pair.
using CodePair = std::array<char, 2>;
using PixelCodes = std::array<CodePair, kMaxColors>;

[[nodiscard]] PixelCodes MakePixelCodes(std::int32_t color_count, std::uint32_t chars_per_pixel) {
  PixelCodes codes{};
  for (std::int32_t value = 0; value < kMaxColors; ++value) {
    const auto color = static_cast<std::size_t>(value % color_count);
    CodePair& code = codes[static_cast<std::size_t>(value)];
    if (chars_per_pixel == 1) {
      code = {kCodeAlphabet[color], '\0'};
    } else {
      code = {kCodeAlphabet[color / 64], kCodeAlphabet[color % 64]};
    }
  }
  return codes;
}

// What the bitmap's depth makes of the file.
struct Layout {
  std::int32_t bytes_per_pixel = 0;   // 1 for a palette bitmap
  std::int32_t color_count = 0;       // color lines written, 1 to 256
  std::uint32_t color_field = 0;      // the values line's number of colors
  std::uint32_t chars_per_pixel = 0;  // the values line's, 1 or 2
};

// False for a bitmap this writer does not save: a depth other than 8, 16, 24
// or 32, a width or height below 1, or an 8-bit palette of 0 or more than 256
// entries.
[[nodiscard]] bool ChooseLayout(const BitmapHandle& bitmap, Layout& layout) noexcept {
  if (bitmap.Width < 1 || bitmap.Height < 1) return false;
  switch (bitmap.BitsPerPixel) {
    case 8:
      if (bitmap.nColors < 1 || bitmap.nColors > kMaxColors) return false;
      layout.bytes_per_pixel = 1;
      layout.color_count = bitmap.nColors;
      layout.color_field = static_cast<std::uint32_t>(bitmap.nColors);
      layout.chars_per_pixel = bitmap.nColors <= kMaxOneCharColors ? 1 : 2;
      return true;
    case 16:
      layout.color_field = 0xFFFFu;
      break;
    case 24:
      layout.color_field = 0xFFFFFFu;
      break;
    case 32:
      layout.color_field = 0xFFFFFFFFu;
      break;
    default:
      return false;
  }
  layout.bytes_per_pixel = bitmap.BitsPerPixel / 8;
  layout.color_count = kMaxColors;
  layout.chars_per_pixel = 2;
  return true;
}

// Which palette entries are written "None".
enum class NoneRule {
  kNever,        // the byte-coded form's labels, and palettes without the save flag
  kByNoneColor,  // XpmSaveNoneColor: entries of exactly the None color (the fourth byte says
                 // nothing)
  kByAlpha,      // XpmOptionToldAlpha: entries of alpha below 128, whatever their color
};

[[nodiscard]] constexpr bool IsNone(const RgbQuad& entry, NoneRule rule) noexcept {
  switch (rule) {
    case NoneRule::kByNoneColor:
      return entry.rgbRed == XpmNoneColor.rgbRed && entry.rgbGreen == XpmNoneColor.rgbGreen &&
             entry.rgbBlue == XpmNoneColor.rgbBlue;
    case NoneRule::kByAlpha:
      return entry.rgbReserved < 128;
    case NoneRule::kNever:
      break;
  }
  return false;
}

// One line per color; a true-color file's lines label the byte values with
// gray (`palette` null).
[[nodiscard]] bool WriteColors(const Output& out, const Layout& layout, const PixelCodes& codes,
                               const RgbQuad* palette, NoneRule none) {
  for (std::int32_t color = 0; color < layout.color_count; ++color) {
    const auto index = static_cast<std::size_t>(color);
    const auto gray = static_cast<std::uint8_t>(color);
    const RgbQuad entry = palette != nullptr ? palette[index] : RgbQuad{gray, gray, gray, 0};
    Line line;
    line.Char('"').Text({codes[index].data(), layout.chars_per_pixel}).Text(" c ");
    if (IsNone(entry, none)) {
      line.Text("None");
    } else {
      line.Char('#').Channel(entry.rgbRed).Channel(entry.rgbGreen).Channel(entry.rgbBlue);
    }
    if (!out.Put(line.Text("\",\n"))) return false;
  }
  return out.Put(kPixelsComment);
}

[[nodiscard]] bool WritePalettePixels(const Output& out, const PixelCodes& codes,
                                      std::uint32_t chars_per_pixel, const std::uint8_t* row,
                                      std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x) {
    if (!out.Put(codes[row[x]].data(), chars_per_pixel)) return false;
  }
  return true;
}

// Where the two characters of a pixel's byte `b` go in the word that
// holds the pixel's piece, so that the word's bytes in memory are the piece.
[[nodiscard]] constexpr unsigned PieceShift(std::size_t b) noexcept {
  return std::endian::native == std::endian::little ? static_cast<unsigned>(16 * b)
                                                    : static_cast<unsigned>(48 - 16 * b);
}

// A true-color pixel's piece is built in a register and stored once, as one
// word: the host's Write then reads it back whole. Stored as two-character
// pieces instead, it would be read with a wider load than any one store,
// which a core cannot forward from the stores and must wait out.
template <std::size_t kBytes>
[[nodiscard]] bool WriteTrueColorPixels(const Output& out, const PixelCodes& codes,
                                        const std::uint8_t* row, std::int32_t width) {
  static_assert(2 * kBytes <= sizeof(std::uint64_t));
  char piece[sizeof(std::uint64_t)];
  for (std::int32_t x = 0; x < width; ++x, row += kBytes) {
    std::uint64_t word = 0;
    for (std::size_t b = 0; b < kBytes; ++b) {
      std::uint16_t code = 0;
      std::memcpy(&code, codes[row[b]].data(), sizeof code);
      word |= std::uint64_t{code} << PieceShift(b);
    }
    std::memcpy(piece, &word, sizeof word);
    if (!out.Put(piece, 2 * kBytes)) return false;
  }
  return true;
}

// One row's pixels. Kept out of line: on its own the per-pixel loop keeps the
// host's Write, the stream and the codes in registers, where inlined into
// the whole save it reloads them from the stack for every pixel.
[[nodiscard, gnu::noinline]] bool WritePixels(const Output& out, const Layout& layout,
                                              const PixelCodes& codes, const std::uint8_t* row,
                                              std::int32_t width) {
  switch (layout.bytes_per_pixel) {
    case 1:
      return WritePalettePixels(out, codes, layout.chars_per_pixel, row, width);
    case 2:
      return WriteTrueColorPixels<2>(out, codes, row, width);
    case 3:
      return WriteTrueColorPixels<3>(out, codes, row, width);
    default:
      return WriteTrueColorPixels<4>(out, codes, row, width);
  }
}

// The palette and byte-coded forms, from the header to the last row's pixels.
[[nodiscard]] ResultCode WriteCodedImage(const Output& out, HostRows& rows,
                                         const BitmapHandle& bitmap, std::string_view array_name,
                                         const Layout& layout, NoneRule none) {
  std::array<RgbQuad, kMaxColors> palette{};
  if (layout.bytes_per_pixel == 1) {
    KernelMethods::Q_SetDefaultAlphaValues(palette.data(), kMaxColors);
    (void)KernelMethods::Q_GetBitmapColors(&bitmap, 0, kMaxColors, palette.data());
  }
  const PixelCodes codes = MakePixelCodes(layout.color_count, layout.chars_per_pixel);
  if (!WriteHeader(out, array_name, bitmap, layout.color_field, layout.chars_per_pixel,
                   ValuesLayout::kColumns) ||
      !WriteColors(out, layout, codes, layout.bytes_per_pixel == 1 ? palette.data() : nullptr,
                   layout.bytes_per_pixel == 1 ? none : NoneRule::kNever)) {
    return ResultCode::ErrorFileWrite;
  }
  const std::int32_t height = bitmap.Height;
  for (std::int32_t line = 0; line < height; ++line) {
    if (!out.Put(kRowOpen)) return ResultCode::ErrorFileWrite;
    const std::uint8_t* row = rows.Get(BitmapRow(bitmap, line));
    if (row == nullptr) return ResultCode::ErrorFileFormat;
    if (!WritePixels(out, layout, codes, row, bitmap.Width)) return ResultCode::ErrorFileWrite;
    if (line + 1 < height && !out.Put(kRowSeparator)) return ResultCode::ErrorFileWrite;
  }
  return ResultCode::Success;
}

}  // namespace

ResultCode XpmSave(SAVEDISPATCH& record, XpmOptions options) {
  if (record.SaveFileInit == nullptr || record.SaveFileGetRows == nullptr ||
      record.SaveFileClean == nullptr) {
    return ResultCode::ErrorFileFormat;
  }
  Layout layout;
  if (record.pBitmap == nullptr || !ChooseLayout(*record.pBitmap, layout)) {
    return ResultCode::ErrorUnsupportedImage;
  }
  const BitmapHandle& bitmap = *record.pBitmap;
  const bool ordinary_true_color =
      (options & XpmOptionTrueColorSave) != 0 && layout.bytes_per_pixel >= 3;

  std::array<char, kArrayNameMax> name_field{};
  const std::string_view array_name(name_field.data(), XpmArrayName(record.pszFile, name_field));

  const DUMMYDISPATCH dispatch{record.pRedirects};
  const KernelCodecsRedirects* redirects = record.pRedirects;
  if (redirects == nullptr) return ResultCode::ErrorFileOpen;
  KernelStream* stream = redirects->Open(redirects->pContext, record.pszFile, FileMode::Create,
                                         FileAccess::ReadWrite, FileShare::Read);
  if (stream == nullptr) return XpmCloseStream(dispatch, nullptr, ResultCode::ErrorFileOpen);
  // Declared before the rows so that SaveFileClean runs before the stream closes.
  StreamGuard guard(dispatch, stream);
  const Output out(*redirects, stream);

  HostRows rows(record);
  if (const std::int32_t result = rows.Init(); result != 1) return FromInt(result);

  // The save flag is read after SaveFileInit, which may have set or cleared it.
  const bool told_alpha = (options & XpmOptionToldAlpha) != 0;
  const bool none_flag = (record.uFlags & XpmSaveNoneColor) != 0;
  const ResultCode written =
      ordinary_true_color ? XpmWriteTrueColorImage(out, rows, bitmap, array_name,
                                                   {.bgr = (options & XpmOptionChannelsBgra) != 0,
                                                    .none_color_is_none = none_flag && !told_alpha})
                          : WriteCodedImage(out, rows, bitmap, array_name, layout,
                                            told_alpha  ? NoneRule::kByAlpha
                                            : none_flag ? NoneRule::kByNoneColor
                                                        : NoneRule::kNever);
  if (written != ResultCode::Success) return written;

  rows.Clean();
  if (!out.Put(kTerminator) || !guard.Close()) return ResultCode::ErrorFileWrite;
  return ResultCode::Success;
}

}  // namespace Quillon::Kernel::Codecs
