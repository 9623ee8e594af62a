// SPDX-License-Identifier: MIT
// What every kind of save shares: the line buffer each piece of output is
// formatted in, the output stream, the host's row delivery and the file's
// header. Every piece of output (a header line, a color line, a row's opening
// quote, one pixel's code, a row separator, the terminator) is one Write: the
// host's streams do the buffering.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

inline constexpr std::size_t kLineBufferSize = 200;

inline constexpr std::string_view kPixelsComment = "/* pixels */\n";
inline constexpr std::string_view kRowOpen = "\"";
inline constexpr std::string_view kRowSeparator = "\",\n";
inline constexpr std::string_view kTerminator = "\"\n};\n";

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

  // A byte as two lower-case hexadecimal digits.
  Line& Hex(std::uint8_t value) noexcept {
    constexpr std::string_view kHexDigits = "0123456789abcdef";
    return Char(kHexDigits[value >> 4]).Char(kHexDigits[value & 0xF]);
  }

  // A channel in the 12-digit color form: the 16-bit value v * 257, which is
  // the byte's two lower-case hexadecimal digits twice (0x80 gives "8080",
  // 0xff "ffff"), so that a reader scaling 16 bits to 8 gets the byte back.
  Line& Channel(std::uint8_t value) noexcept { return Hex(value).Hex(value); }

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

// Row 0 is the top row when ViewPerspective is 1, so the file, which starts
// at the top, runs from row 0 down; otherwise from the last row up. The
// bitmap row of the file's row `line`.
[[nodiscard]] constexpr std::int32_t BitmapRow(const BitmapHandle& bitmap,
                                               std::int32_t line) noexcept {
  return bitmap.ViewPerspective == 1 ? line : bitmap.Height - 1 - line;
}

// How the values line sets out its four numbers.
enum class ValuesLayout {
  kColumns,  // each right-aligned after three spaces, as the palette and byte-coded forms have it
  kCompact,  // one space between them
};

// The file's first lines, up to and including "/* colors */": the opening
// comment, the declaration of `array_name`, and the values line with the
// bitmap's size, `color_field` and `chars_per_pixel`.
[[nodiscard]] bool WriteHeader(const Output& out, std::string_view array_name,
                               const BitmapHandle& bitmap, std::uint32_t color_field,
                               std::uint32_t chars_per_pixel, ValuesLayout layout);

}  // namespace Quillon::Kernel::Codecs
