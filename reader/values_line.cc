// SPDX-License-Identifier: MIT
#include "reader/values_line.h"

#include <limits>

#include "reader/char_reader.h"

namespace Quillon::Kernel::Codecs {
namespace {

// Turns the values string of an XPM file into checked image geometry. XpmReadValuesText copies the
// bytes between the first two quotes into a bounded buffer, XpmScanValues takes up to four numbers
// from that text, and XpmCheckValues tests them and fills in the geometry. The scan reports no
// error of its own: a field it cannot read stays 0, and the check refuses a 0 in any of the four.
[[nodiscard]] constexpr bool IsScanSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[nodiscard]] constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Sign and magnitude stay apart because the signed and unsigned fields treat out-of-range numbers
// differently.
struct Number {
  bool negative = false;
  std::uint32_t magnitude = 0;  // saturated at 4294967295
};

// One decimal conversion at `pos`: white space, an optional sign, then at
// least one digit. False (with `pos` where it stopped) when there is no digit.
[[nodiscard]] bool ScanNumber(std::string_view text, std::size_t& pos, Number& number) noexcept {
  while (pos < text.size() && IsScanSpace(text[pos])) ++pos;
  // The sign must touch its digits: "- 5" consumes the minus and then fails at the space.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    number.negative = text[pos] == '-';
    ++pos;
  }
  if (pos >= text.size() || !IsDigit(text[pos])) return false;
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t value = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    value = value * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    if (value > kMax) value = kMax;  // stays below 2^33: no overflow on the next step
    ++pos;
  }
  number.magnitude = static_cast<std::uint32_t>(value);
  return true;
}

[[nodiscard]] constexpr std::int32_t SaturateSigned(Number n) noexcept {
  constexpr std::uint32_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
  if (!n.negative) {
    return n.magnitude >= kMaxPositive ? std::numeric_limits<std::int32_t>::max()
                                       : static_cast<std::int32_t>(n.magnitude);
  }
  // A magnitude of 2147483648 lands here and gives the exact minimum; anything smaller can be
  // negated below without overflow.
  if (n.magnitude > kMaxPositive) return std::numeric_limits<std::int32_t>::min();
  return -static_cast<std::int32_t>(n.magnitude);
}

[[nodiscard]] constexpr std::uint32_t WrapUnsigned(Number n) noexcept {
  return n.negative ? static_cast<std::uint32_t>(0u - n.magnitude) : n.magnitude;
}

}  // namespace

template <typename Source>
bool XpmReadValuesText(Source source, ValuesText& values) {
  values.length = 0;
  for (;;) {
    const std::int32_t c = XpmReadChar(source);
    if (c == kEndOfData) return false;
    if (c == kQuote) break;
  }
  for (;;) {
    const std::int32_t c = XpmReadChar(source);
    if (c == kEndOfData) return false;
    if (c == kQuote) break;
    // Tested before the store, so 80 characters pass, the 81st fails, and text[80] stays free for
    // the final zero.
    if (values.length == kValuesTextMax) return false;
    values.text[values.length++] = static_cast<char>(static_cast<std::uint8_t>(c));
  }
  values.text[values.length] = '\0';
  return true;
}

template bool XpmReadValuesText(XpmByteReads source, ValuesText& values);
template bool XpmReadValuesText(XpmBlockReads source, ValuesText& values);

ValuesLine XpmScanValues(std::string_view text) noexcept {
  ValuesLine line;
  std::size_t pos = 0;
  Number n;
  if (!ScanNumber(text, pos, n)) return line;
  line.width = SaturateSigned(n);
  // ScanNumber sets negative only when it meets a sign, so without this reset "-5 7" would read
  // the 7 as -7.
  n = {};
  if (!ScanNumber(text, pos, n)) return line;
  line.height = SaturateSigned(n);
  n = {};
  if (!ScanNumber(text, pos, n)) return line;
  line.numColors = WrapUnsigned(n);
  n = {};
  if (!ScanNumber(text, pos, n)) return line;
  line.charsPerPixel = SaturateSigned(n);
  return line;
}

bool XpmCheckValues(const ValuesLine& line, ValuesGeometry& geometry, XpmOptions options) noexcept {
  if (line.numColors == 0 || line.charsPerPixel < 1) return false;
  const XpmForm form = XpmFormOf(line, options);
  // The byte-coded form is exempt because its codes are read as two characters whatever the line
  // says.
  if (form != XpmForm::ByteCoded && line.charsPerPixel > kPaletteCharsPerPixelMax) return false;
  // These ranges must hold before the casts below: they keep the unsigned conversions positive and
  // let both dimensions fit 16 bits.
  if (line.width < 1 || line.width > kDimensionMax || line.height < 1 ||
      line.height > kDimensionMax) {
    return false;
  }
  const std::uint32_t bits = XpmBitsPerPixel(line, options);
  const std::uint64_t size = XpmPaddedSize(bits, static_cast<std::uint32_t>(line.width),
                                           static_cast<std::uint32_t>(line.height));
  // At 32767 x 32767, 16 bits give rows of 65536 bytes and 2147418112 in all, which passes; 24
  // bits give 3221127168, which is refused.
  if (size > kSizeMemMax) return false;
  // Written only after the last test, so a refused line leaves the caller's geometry unchanged.
  geometry.form = form;
  geometry.width = static_cast<std::int16_t>(line.width);
  geometry.height = static_cast<std::int16_t>(line.height);
  geometry.bitsPerPixel = bits;
  geometry.sizeMem = static_cast<std::int32_t>(size);
  return true;
}

}  // namespace Quillon::Kernel::Codecs
