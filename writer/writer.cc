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
// the save flags a palette entry of exactly the None color is "None".
//
// Every piece of output (a header line, a color line, a row's opening quote,
// one pixel's code, a row separator, the terminator) is one Write: the host's
// streams do the buffering. The first Write that takes fewer bytes than it was
// given, or a Close that reports lost data, ends the save with ErrorFileWrite.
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
constexpr std::size_t kLineBufferSize = 200;

constexpr std::string_view kFileComment = "/* XPM */\n";
constexpr std::string_view kValuesComment = "/* width height num_colors chars_per_pixel */\n";
constexpr std::string_view kColorsComment = "/* colors */\n";
constexpr std::string_view kPixelsComment = "/* pixels */\n";
constexpr std::string_view kRowOpen = "\"";
constexpr std::string_view kRowSeparator = "\",\n";
constexpr std::string_view kTerminator = "\"\n};\n";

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

// One piece of output, formatted in the line buffer. Every piece the writer
// makes is far shorter than the buffer; text past its end would be dropped.
class Line {
 public:
  Line& Text(std::string_view text) noexcept {
    for (const char c : text) Char(c);
    return *this;
  }

  Line& Char(char c) noexcept {
    if (length_ < text_.size()) text_[length_++] = c;
    return *this;
  }

  // Decimal digits, right-aligned with spaces in at least `min_width` columns.
  Line& Decimal(std::uint32_t value, std::size_t min_width) noexcept {
    std::array<char, 10> digits{};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (std::size_t pad = count; pad < min_width; ++pad) Char(' ');
    while (count > 0) Char(digits[--count]);
    return *this;
  }

  // A channel in the 12-digit color form: the 16-bit value v * 257, which is
  // the byte's two lower-case hexadecimal digits twice (0x80 gives "8080",
  // 0xff "ffff"), so that a reader scaling 16 bits to 8 gets the byte back.
  Line& Channel(std::uint8_t value) noexcept {
    constexpr std::string_view kHexDigits = "0123456789abcdef";
    const char high = kHexDigits[value >> 4];
    const char low = kHexDigits[value & 0xF];
    return Char(high).Char(low).Char(high).Char(low);
  }

  [[nodiscard]] const char* data() const noexcept { return text_.data(); }
  [[nodiscard]] std::uint32_t size() const noexcept { return length_; }

 private:
  std::array<char, kLineBufferSize> text_{};
  std::uint32_t length_ = 0;
};

// The request's output stream. Put is true when the host took every byte.
class Output {
 public:
  Output(const KernelCodecsRedirects& redirects, KernelStream* stream) noexcept
      : write_(redirects.Write), stream_(stream) {}

  [[nodiscard]] bool Put(const char* text, std::uint32_t length) const {
    return write_(stream_, text, length) == length;
  }
  [[nodiscard]] bool Put(const Line& line) const { return Put(line.data(), line.size()); }
  // For the constant pieces above, all a few bytes long.
  [[nodiscard]] bool Put(std::string_view text) const {
    return Put(text.data(), static_cast<std::uint32_t>(text.size()));
  }

 private:
  Interfaces::KernelInterfaceWrite write_;
  KernelStream* stream_;
};

// The host's row delivery for one save: SaveFileInit on Init, one row per
// Get, and SaveFileClean exactly once after a successful Init, either through
// Clean or when the scope ends.
class HostRows {
 public:
  explicit HostRows(SAVEDISPATCH& record) noexcept : record_(record), flags_(record.uFlags) {}
  HostRows(const HostRows&) = delete;
  HostRows& operator=(const HostRows&) = delete;
  ~HostRows() { Clean(); }

  // The host's result; the flags it leaves go back into uFlags either way.
  [[nodiscard]] std::int32_t Init() {
    const std::int32_t result =
        record_.SaveFileInit(record_.pBitmap, &save_bitmap_, record_.pBitmap->BitsPerPixel, &flags_,
                             &row_buffer_, 1, record_.pfnCallback, record_.pUserData, &save_file_);
    record_.uFlags = flags_;
    ready_ = result == 1;
    return result;
  }

  // The row's pixels at the bitmap's depth, or null when the host fails it.
  [[nodiscard]] const std::uint8_t* Get(std::int32_t row) {
    const std::int32_t result = record_.SaveFileGetRows(
        record_.pBitmap, save_bitmap_, row_buffer_, static_cast<std::uint32_t>(row), 1, flags_,
        record_.pfnCallback, record_.pUserData, save_file_);
    return result == 1 ? row_buffer_ : nullptr;
  }

  void Clean() {
    if (!ready_) return;
    ready_ = false;
    record_.SaveFileClean(record_.pBitmap, save_bitmap_, flags_, row_buffer_, save_file_);
  }

 private:
  SAVEDISPATCH& record_;
  std::uint32_t flags_;
  BitmapHandle* save_bitmap_ = nullptr;
  std::uint8_t* row_buffer_ = nullptr;
  SAVEFILESTRUCT* save_file_ = nullptr;
  bool ready_ = false;
};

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

[[nodiscard]] bool WriteHeader(const Output& out, std::string_view array_name,
                               const BitmapHandle& bitmap, const Layout& layout) {
  Line declaration;
  declaration.Text("static char *").Text(array_name).Text("[] = {\n");
  Line values;
  values.Text("\"   ")
      .Decimal(static_cast<std::uint32_t>(bitmap.Width), 3)
      .Text("   ")
      .Decimal(static_cast<std::uint32_t>(bitmap.Height), 3)
      .Text("   ")
      .Decimal(layout.color_field, 1)
      .Text("            ")
      .Decimal(layout.chars_per_pixel, 1)
      .Text("\",\n");
  return out.Put(kFileComment) && out.Put(declaration) && out.Put(kValuesComment) &&
         out.Put(values) && out.Put(kColorsComment);
}

// With XpmSaveNoneColor a palette entry of exactly the None color is written
// as "None" again (its fourth byte says nothing).
[[nodiscard]] constexpr bool IsNoneColor(const RgbQuad& entry) noexcept {
  return entry.rgbRed == XpmNoneColor.rgbRed && entry.rgbGreen == XpmNoneColor.rgbGreen &&
         entry.rgbBlue == XpmNoneColor.rgbBlue;
}

// One line per color; a true-color file's lines label the byte values with
// gray (`palette` null). `write_none` makes each palette entry of the None
// color "None".
[[nodiscard]] bool WriteColors(const Output& out, const Layout& layout, const PixelCodes& codes,
                               const RgbQuad* palette, bool write_none) {
  for (std::int32_t color = 0; color < layout.color_count; ++color) {
    const auto index = static_cast<std::size_t>(color);
    const auto gray = static_cast<std::uint8_t>(color);
    const RgbQuad entry = palette != nullptr ? palette[index] : RgbQuad{gray, gray, gray, 0};
    Line line;
    line.Char('"').Text({codes[index].data(), layout.chars_per_pixel}).Text(" c ");
    if (palette != nullptr && write_none && IsNoneColor(entry)) {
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

}  // namespace

ResultCode XpmSave(SAVEDISPATCH& record, [[maybe_unused]] XpmOptions options) {
  if (record.SaveFileInit == nullptr || record.SaveFileGetRows == nullptr ||
      record.SaveFileClean == nullptr) {
    return ResultCode::ErrorFileFormat;
  }
  Layout layout;
  if (record.pBitmap == nullptr || !ChooseLayout(*record.pBitmap, layout)) {
    return ResultCode::ErrorUnsupportedImage;
  }
  const BitmapHandle& bitmap = *record.pBitmap;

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

  std::array<RgbQuad, kMaxColors> palette{};
  if (layout.bytes_per_pixel == 1) {
    KernelMethods::Q_SetDefaultAlphaValues(palette.data(), kMaxColors);
    (void)KernelMethods::Q_GetBitmapColors(&bitmap, 0, kMaxColors, palette.data());
  }
  const PixelCodes codes = MakePixelCodes(layout.color_count, layout.chars_per_pixel);

  // Read after SaveFileInit, which may have set or cleared it.
  const bool write_none = (record.uFlags & XpmSaveNoneColor) != 0;
  if (!WriteHeader(out, array_name, bitmap, layout) ||
      !WriteColors(out, layout, codes, layout.bytes_per_pixel == 1 ? palette.data() : nullptr,
                   write_none)) {
    return ResultCode::ErrorFileWrite;
  }

  // Row 0 is the top row when ViewPerspective is 1, so the file, which starts
  // at the top, runs from row 0 down; otherwise from the last row up.
  const std::int32_t height = bitmap.Height;
  const bool top_down = bitmap.ViewPerspective == 1;
  for (std::int32_t line = 0; line < height; ++line) {
    if (!out.Put(kRowOpen)) return ResultCode::ErrorFileWrite;
    const std::uint8_t* row = rows.Get(top_down ? line : height - 1 - line);
    if (row == nullptr) return ResultCode::ErrorFileFormat;
    if (!WritePixels(out, layout, codes, row, bitmap.Width)) return ResultCode::ErrorFileWrite;
    if (line + 1 < height && !out.Put(kRowSeparator)) return ResultCode::ErrorFileWrite;
  }

  rows.Clean();
  if (!out.Put(kTerminator) || !guard.Close()) return ResultCode::ErrorFileWrite;
  return ResultCode::Success;
}

}  // namespace Quillon::Kernel::Codecs
