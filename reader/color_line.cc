// SPDX-License-Identifier: MIT
#include "reader/color_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/color/color_parser.h"
#include "reader/char_reader.h"

namespace Quillon::Kernel::Codecs {
namespace {

using Quillon::Xpm::CodeEntry;

constexpr std::size_t kKeyMax = 2;
constexpr std::size_t kColorValueMax = 39;

// What the words after a value's first one may take while the reader looks
// ahead for a name of several words: every word that fits the value with its
// space, a space before the word that ends the look, and enough of that word
// to tell whether it is a key: at most 42 characters.
constexpr std::size_t kKeyWordMax = 2;
constexpr std::size_t kAheadMax = 48;
static_assert(kColorValueMax + kKeyWordMax + 2 <= kAheadMax);

// A '#' value of a length no hexadecimal form has.
constexpr std::uint8_t kFallbackLevel = 128;

// The end of a key or value word.
[[nodiscard]] constexpr bool EndsWord(std::int32_t c) noexcept {
  return XpmIsBlank(c) || c == kQuote || c == kEndOfData;
}

// A character of XpmReadChar (0..255) as a byte of text.
[[nodiscard]] constexpr char ToChar(std::int32_t c) noexcept {
  return static_cast<char>(static_cast<std::uint8_t>(c));
}

[[nodiscard]] constexpr bool IsKeyWord(std::string_view word) noexcept {
  return word == "c" || word == "m" || word == "s" || word == "g" || word == "g4";
}

[[nodiscard]] constexpr bool IsNone(std::string_view value) noexcept {
  constexpr std::string_view kNone = "none";
  if (value.size() != kNone.size()) return false;
  for (std::size_t i = 0; i < kNone.size(); ++i) {
    const char c = value[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kNone[i]) return false;
  }
  return true;
}

// Zero-terminated text of at most kMax bytes, any of which may be zero.
template <std::size_t kMax>
struct Text {
  char text[kMax + 1] = {};
  std::size_t length = 0;

  [[nodiscard]] bool full() const noexcept { return length == kMax; }
  void Add(char c) noexcept { text[length++] = c; }
  // As the color parser sees it: up to the first zero byte.
  [[nodiscard]] std::string_view c_str() const noexcept { return text; }
};

using ColorText = Text<kColorValueMax>;

// The line's characters through the character reader, with room to give back
// what a look ahead read: those characters come again, before the reader's
// next, and a run of blanks among them as one space.
//
// A line the reader starts inside its string with nothing pushed back (every
// line of a well-formed file) is read straight through up to its closing
// quote, as the row decoder reads a row: inside a string every byte is a
// character as read, so each costs one host Read and one comparison, with
// no reader state to test. The closing quote ends the string as the reader
// would end it; from there on every character goes through the reader.
template <typename Source>
class LineSource {
 public:
  explicit LineSource(Source source) noexcept
      : source_(source), straight_(XpmInString == 1 && XpmPushback == kNoPushback) {}

  [[nodiscard]] std::int32_t Next() {
    if (head_ < size_) return static_cast<std::uint8_t>(pending_[head_++]);
    if (straight_) [[likely]] {
      std::uint8_t byte = 0;
      if (!source_.Take(byte)) return kEndOfData;
      if (byte == kQuote) {
        XpmInString = 0;
        straight_ = false;
      }
      return byte;
    }
    return XpmReadChar(source_);
  }

  [[nodiscard]] std::int32_t NextNonBlank() {
    std::int32_t c = Next();
    while (XpmIsBlank(c)) c = Next();
    return c;
  }

  // Reads from `c` on until a quote or the end of data.
  void SkipToQuoteFrom(std::int32_t c) {
    while (c != kQuote && c != kEndOfData) c = Next();
  }

  // `text`, then `c` unless it is the end of data (which the reader reports
  // again), come before what is still to come. What a look ahead gives back
  // is no longer than what it read, so a look that started on given-back
  // characters leaves no more than were there.
  void GiveBack(std::string_view text, std::int32_t c) noexcept {
    std::array<char, kPendingMax> joined{};
    std::size_t size = 0;
    auto put = [&](char ch) {
      if (size < joined.size()) joined[size++] = ch;
    };
    for (const char ch : text) put(ch);
    if (c != kEndOfData) put(ToChar(c));
    for (std::size_t i = head_; i < size_; ++i) put(pending_[i]);
    pending_ = joined;
    head_ = 0;
    size_ = size;
  }

 private:
  static constexpr std::size_t kPendingMax = kAheadMax + 1;

  Source source_;
  bool straight_;  // inside the line's string, nothing pushed back
  // Only [head_, size_) is ever read, and GiveBack writes it first.
  std::array<char, kPendingMax> pending_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// After a value's first word, ended by the blank `c`: the words that follow,
// up to a key word, the quote or the end of data, joined to `value` when
// together they name a color of the table. What was read and is not part of
// the value goes back to `in`. Returns the character after the value.
template <typename Source>
[[nodiscard]] std::int32_t JoinWords(LineSource<Source>& in, std::int32_t c, ColorText& value) {
  std::array<char, kAheadMax> ahead{};  // read so far, runs of blanks as one space
  std::size_t size = 0;
  ColorText joined = value;
  std::size_t taken = 0;  // the part of `ahead` that is in `joined`
  for (;;) {
    while (XpmIsBlank(c)) c = in.Next();
    ahead[size++] = ' ';
    if (c == kQuote || c == kEndOfData) break;
    const std::size_t start = size;
    const std::size_t room = kColorValueMax - joined.length;  // for a space and the word
    const std::size_t limit = std::max(room, kKeyWordMax + 1);
    while (size - start < limit && !EndsWord(c)) {
      ahead[size++] = ToChar(c);
      c = in.Next();
    }
    const std::string_view word(ahead.data() + start, size - start);
    if (EndsWord(c) && IsKeyWord(word)) break;
    if (word.size() + 1 > room) {  // no name of the table is this long
      taken = 0;
      break;
    }
    joined.Add(' ');
    for (const char ch : word) joined.Add(ch);
    taken = size;
    if (!XpmIsBlank(c)) break;
  }
  if (taken > 0 &&
      (IsNone(joined.c_str()) || Quillon::Xpm::FindNamedColor(joined.text) != nullptr)) {
    value = joined;
  } else {
    taken = 0;
  }
  in.GiveBack({ahead.data() + taken, size - taken}, c);
  return in.Next();
}

// A value from its first character `c` on; returns the character after it,
// blanks skipped.
template <typename Source>
[[nodiscard]] std::int32_t ReadValue(LineSource<Source>& in, std::int32_t c, ColorText& value) {
  while (!value.full() && !EndsWord(c)) {
    value.Add(ToChar(c));
    c = in.Next();
  }
  if (XpmIsBlank(c) && value.text[0] != '#') c = JoinWords(in, c, value);
  while (XpmIsBlank(c)) c = in.Next();
  return c;
}

// The color of `value` into `line`.
void ResolveColor(const ColorText& value, Quillon::Xpm::ColorNames names,
                  XpmColorLine& line) noexcept {
  line.none = IsNone(value.c_str());
  if (line.none) {
    line.red = XpmNoneColor.rgbRed;
    line.green = XpmNoneColor.rgbGreen;
    line.blue = XpmNoneColor.rgbBlue;
    return;
  }
  Quillon::Xpm::ColorValue color;
  if (Quillon::Xpm::ParseColorSpec(value.text, color, names) != 1) {
    color.red = color.green = color.blue = kFallbackLevel;
  }
  line.red = color.red;
  line.green = color.green;
  line.blue = color.blue;
}

}  // namespace

template <typename Source>
ResultCode XpmReadColorLine(Source source, std::size_t code_length, bool resolve,
                            Quillon::Xpm::ColorNames names, XpmColorLine& line) {
  line = XpmColorLine{};
  CodeEntry& entry = line.entry;
  if (!XpmSkipPastQuote(source)) return ResultCode::ErrorFileRead;
  LineSource in(source);
  // The code as it comes, spaces and quotes included.
  for (std::size_t k = 0; k < code_length; ++k) {
    const std::int32_t c = in.Next();
    if (c == kEndOfData) return ResultCode::ErrorFileRead;
    entry.code[k] = ToChar(c);
  }
  entry.code[code_length] = '\0';

  std::int32_t c = in.NextNonBlank();
  if (c == kEndOfData) return ResultCode::ErrorFileRead;
  while (c != kQuote) {
    // The key ends at a blank, the quote or the end of data, or after its
    // second character whatever follows; the character it stopped at is
    // dropped unless it is the quote.
    Text<kKeyMax> key;
    while (!key.full() && !EndsWord(c)) {
      key.Add(ToChar(c));
      c = in.Next();
    }
    if (c != kQuote) c = in.NextNonBlank();
    if (c == kEndOfData) return ResultCode::ErrorFileRead;

    ColorText value;
    c = ReadValue(in, c, value);
    if (key.text[0] == 's') continue;
    line.defined = true;
    if (resolve) ResolveColor(value, names, line);
    if (key.text[0] == 'c') {
      in.SkipToQuoteFrom(c);
      break;
    }
  }
  return ResultCode::Success;
}

template ResultCode XpmReadColorLine(XpmByteReads source, std::size_t code_length, bool resolve,
                                     Quillon::Xpm::ColorNames names, XpmColorLine& line);
template ResultCode XpmReadColorLine(XpmBlockReads source, std::size_t code_length, bool resolve,
                                     Quillon::Xpm::ColorNames names, XpmColorLine& line);

}  // namespace Quillon::Kernel::Codecs
