// SPDX-License-Identifier: MIT
#include "quillon-xpm/color/color_parser.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "color/named_colors.h"
#include "color/x11_colors.h"

namespace Quillon::Xpm {
namespace {

// What a name of neither table becomes: red.
constexpr std::uint32_t kUnknownNameColor = PackRgb(255, 0, 0);

// The longest hexadecimal form, '#' included. A string is measured only one
// byte past it, so a long one costs no more than a short one.
constexpr std::size_t kLongestHexForm = 13;

[[nodiscard]] std::size_t LengthUpTo(const char* text, std::size_t limit) noexcept {
  std::size_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

// HexDigitValue of every byte, so that a digit costs one load rather than
// three range tests.
constexpr auto kHexDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  for (std::size_t ch = 0; ch < values.size(); ++ch) {
    values[ch] = static_cast<std::uint8_t>(HexDigitValue(static_cast<unsigned char>(ch)));
  }
  return values;
}();

[[nodiscard]] std::int32_t HexDigitAt(const char* text, std::size_t index) noexcept {
  return kHexDigitValues[static_cast<unsigned char>(text[index])];
}

[[nodiscard]] std::int32_t HexPairAt(const char* text, std::size_t index) noexcept {
  return 16 * HexDigitAt(text, index) + HexDigitAt(text, index + 1);
}

[[nodiscard]] std::int32_t ChannelOf(std::uint32_t packed, int shift) noexcept {
  return static_cast<std::int32_t>((packed >> shift) & 0xFFu);
}

// Each channel is taken as a byte; the parsers keep them in 0-255.
[[nodiscard]] std::uint8_t ChannelByte(std::int32_t channel) noexcept {
  return static_cast<std::uint8_t>(channel & 0xFF);
}

// A color name as the lookup sees it: spaces dropped, 'A'-'Z' folded to
// 'a'-'z', and the first "grey" of that form read as "gray". The form is read
// straight from the caller's string while comparing, never copied, so the
// lookup needs no memory, cannot fail, leaves the string as it is and compares
// a string of any length in full.
class LookupForm {
 public:
  explicit LookupForm(const char* text) noexcept : text_(text), grey_e_(FindGreyE(text)) {}

  // Negative, zero or positive as this form stands before, at or after `name`
  // in the table's order.
  [[nodiscard]] int CompareWith(std::string_view name) const noexcept {
    const char* at = text_;
    for (const char name_char : name) {
      at = SkipSpaces(at);
      if (*at == '\0') return -1;  // this form is the beginning of `name`
      const unsigned char mine = ByteAt(at);
      const unsigned char theirs = FoldColorNameByte(static_cast<unsigned char>(name_char));
      if (mine != theirs) return mine < theirs ? -1 : 1;
      ++at;
    }
    return *SkipSpaces(at) == '\0' ? 0 : 1;
  }

 private:
  [[nodiscard]] static const char* SkipSpaces(const char* at) noexcept {
    while (*at == ' ') ++at;
    return at;
  }

  // The 'e' of the first "grey" in the lookup form (its letters may stand
  // apart in the string, with spaces between), or null when there is none.
  [[nodiscard]] static const char* FindGreyE(const char* text) noexcept {
    std::array<unsigned char, 3> last{};  // the form's three bytes before `ch`
    const char* last_at = nullptr;        // where the latest of them stands
    for (const char* at = text; *at != '\0'; ++at) {
      if (*at == ' ') continue;
      const unsigned char ch = FoldColorNameByte(static_cast<unsigned char>(*at));
      if (ch == 'y' && last[0] == 'g' && last[1] == 'r' && last[2] == 'e') return last_at;
      last = {last[1], last[2], ch};
      last_at = at;
    }
    return nullptr;
  }

  [[nodiscard]] unsigned char ByteAt(const char* at) const noexcept {
    if (at == grey_e_) return 'a';
    return FoldColorNameByte(static_cast<unsigned char>(*at));
  }

  const char* text_;
  const char* grey_e_;
};

// The row of `table` whose name is `form`, or null. Halving [low, high) takes
// at most bit_width(table.size()) comparisons: 8 for the named-color table, 10
// for X11's.
[[nodiscard]] const NamedColorEntry* FindInTable(const LookupForm& form,
                                                 std::span<const NamedColorEntry> table) noexcept {
  std::size_t low = 0;
  std::size_t high = table.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = form.CompareWith(table[middle].name);
    if (order == 0) return &table[middle];
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return nullptr;
}

}  // namespace

const NamedColorEntry* FindNamedColor(const char* text, ColorNames names) noexcept {
  if (text == nullptr) return nullptr;
  const LookupForm form(text);
  const std::span<const NamedColorEntry> own(NamedColorTable);
  const std::span<const NamedColorEntry> x11(X11ColorTable);
  const bool x11_first = names == ColorNames::X11First;
  if (const NamedColorEntry* row = FindInTable(form, x11_first ? x11 : own); row != nullptr) {
    return row;
  }
  return FindInTable(form, x11_first ? own : x11);
}

std::int32_t ParseNamedColor(const char* text, std::int32_t& red, std::int32_t& green,
                             std::int32_t& blue, ColorNames names) noexcept {
  const NamedColorEntry* row = FindNamedColor(text, names);
  const std::uint32_t packed = row != nullptr ? row->packed : kUnknownNameColor;
  red = ChannelOf(packed, 0);
  green = ChannelOf(packed, 8);
  blue = ChannelOf(packed, 16);
  return 1;
}

std::int32_t ParseHexColor(const char* text, std::int32_t& red, std::int32_t& green,
                           std::int32_t& blue) noexcept {
  if (text == nullptr || text[0] != '#') return 0;
  // The form follows from the length alone; the digits are not validated.
  std::int32_t r = 0;
  std::int32_t g = 0;
  std::int32_t b = 0;
  switch (LengthUpTo(text, kLongestHexForm + 1)) {
    case 4:  // #RGB: each digit is the high half of its channel, so #FFF is 240, 240, 240
      r = 16 * HexDigitAt(text, 1);
      g = 16 * HexDigitAt(text, 2);
      b = 16 * HexDigitAt(text, 3);
      break;
    case 7:  // #RRGGBB
      r = HexPairAt(text, 1);
      g = HexPairAt(text, 3);
      b = HexPairAt(text, 5);
      break;
    case 13:  // #RRRRGGGGBBBB: the high byte of each 16-bit channel
      r = HexPairAt(text, 1);
      g = HexPairAt(text, 5);
      b = HexPairAt(text, 9);
      break;
    default:
      return 0;
  }
  red = r;
  green = g;
  blue = b;
  return 1;
}

std::int32_t ParseColorSpec(const char* text, ColorValue& color, ColorNames names) noexcept {
  if (text == nullptr) return 0;
  std::int32_t red = 0;
  std::int32_t green = 0;
  std::int32_t blue = 0;
  const std::int32_t parsed = text[0] == '#' ? ParseHexColor(text, red, green, blue)
                                             : ParseNamedColor(text, red, green, blue, names);
  if (parsed == 0) return 0;
  color.red = ChannelByte(red);
  color.green = ChannelByte(green);
  color.blue = ChannelByte(blue);
  color.packed = PackRgb(color.red, color.green, color.blue);
  return 1;
}

}  // namespace Quillon::Xpm
