// SPDX-License-Identifier: MIT
// A plain model of a load, for the load target to hold the codec's loader
// against: the character reader as the format defines it (one byte at a time,
// comments outside strings dropped, one byte of lookahead), and the loader's
// steps written out straight, over the bytes of a file in memory. No fast
// path, no hashing: a map from code text to ordinal, and each color line read
// whole before its pairs are taken apart. It shares with the codec only the
// values scan and the color parser, which have targets of their own.
//
// With options it models them as their comments in codec/options.h define
// them: true color (an ordinary file of more than 256 colors, a map from code
// text to its four bytes), told alpha and X11's colors first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/color/color_parser.h"
#include "quillon-xpm/host/quillon_kernel.h"
#include "reader/values_line.h"

namespace Quillon::Fuzz {

class ModelReader {
 public:
  static constexpr int kEnd = -1;

  explicit ModelReader(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

  // The next character as the format sees it, or kEnd.
  [[nodiscard]] int Next() noexcept {
    int byte = pushback_;
    pushback_ = kNone;
    if (byte == kNone) byte = Raw();
    for (;;) {
      if (byte == kEnd) return kEnd;
      if (byte == '"') {
        in_string_ = !in_string_;
        return byte;
      }
      if (in_string_ || byte != '/') return byte;
      const int next = Raw();
      if (next == kEnd) return kEnd;  // the slash is not delivered
      if (next != '*') {
        pushback_ = next;
        return '/';
      }
      // A comment: it ends at an asterisk directly followed by a slash; the
      // byte after the opening asterisk only precedes the next one.
      int before = Raw();
      for (;;) {
        if (before == kEnd) return kEnd;
        const int c = Raw();
        if (c == kEnd) return kEnd;
        if (before == '*' && c == '/') break;
        before = c;
      }
      byte = Raw();
    }
  }

 private:
  static constexpr int kNone = -2;

  [[nodiscard]] int Raw() noexcept { return at_ < bytes_.size() ? bytes_[at_++] : kEnd; }

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool in_string_ = false;
  int pushback_ = kNone;
};

struct ModelLoad {
  std::int32_t result = 0;
  std::vector<std::vector<std::uint8_t>> rows;  // as delivered, in order
  bool palette_set = false;                     // palette mode, handed to the bitmap
  std::vector<Quillon::Kernel::RgbQuad> palette;
  bool palette_cleared = false;  // byte-coded mode reached its rows
};

[[nodiscard]] inline bool IsModelBlank(int c) noexcept { return c == ' ' || c == '\t'; }

// What a color line's text after its code gives: the color of the pair that
// counts (a 'c' pair, else the last pair whose key does not begin with 's'),
// or no color at all; or the end of data where a key or value should begin.
struct ModelColorLine {
  bool ended_early = false;
  bool defined = false;
  bool none = false;  // the color is "None"
  Quillon::Kernel::RgbQuad color{};
};

[[nodiscard]] inline bool IsModelNone(const std::string& value) noexcept {
  const char* text = value.c_str();  // up to its first zero byte, as the parser sees it
  if (std::strlen(text) != 4) return false;
  for (int k = 0; k < 4; ++k) {
    if ((text[k] | 0x20) != "none"[k]) return false;
  }
  return true;
}

[[nodiscard]] inline Quillon::Kernel::RgbQuad ModelColor(const std::string& value,
                                                         Quillon::Xpm::ColorNames names) {
  if (IsModelNone(value)) return {178, 192, 220, 0};
  Quillon::Xpm::ColorValue color;
  if (Quillon::Xpm::ParseColorSpec(value.c_str(), color, names) != 1) return {128, 128, 128, 0};
  return {color.red, color.green, color.blue, 0};
}

// `text`: the line after its code, up to its closing quote when `closed`, else
// up to the end of data. With the whole line at hand, a value's words are
// looked at in place: they join the first word when, up to the next key
// word, they name a color in at most 39 characters.
[[nodiscard]] inline ModelColorLine ModelParseColorLine(const std::string& text, bool closed,
                                                        Quillon::Xpm::ColorNames names) {
  ModelColorLine line;
  std::size_t at = 0;
  auto at_end = [&] { return at >= text.size(); };
  auto skip_blanks = [&] {
    while (!at_end() && IsModelBlank(text[at])) ++at;
  };
  auto word_end = [&](std::size_t from) {
    while (from < text.size() && !IsModelBlank(text[from])) ++from;
    return from;
  };
  skip_blanks();
  if (at_end()) {
    line.ended_early = !closed;
    return line;
  }
  while (!at_end()) {
    std::string key;
    while (key.size() < 2 && !at_end() && !IsModelBlank(text[at])) key += text[at++];
    if (!at_end()) ++at;  // the character that ended the key is dropped, the quote is not
    skip_blanks();
    if (at_end() && !closed) {
      line.ended_early = true;
      return line;
    }
    std::string value;
    while (value.size() < 39 && !at_end() && !IsModelBlank(text[at])) value += text[at++];
    if (!at_end() && IsModelBlank(text[at]) && value[0] != '#') {
      std::string joined = value;
      std::size_t after = at;  // just past the last word joined
      for (std::size_t next = at;;) {
        while (next < text.size() && IsModelBlank(text[next])) ++next;
        if (next >= text.size()) break;
        const std::size_t end = word_end(next);
        const std::string word = text.substr(next, end - next);
        if (word == "c" || word == "m" || word == "s" || word == "g" || word == "g4") break;
        if (joined.size() + 1 + word.size() > 39) {
          after = at;
          break;
        }
        joined += " " + word;
        after = end;
        next = end;
      }
      if (after != at &&
          (IsModelNone(joined) || Quillon::Xpm::FindNamedColor(joined.c_str()) != nullptr)) {
        value = joined;
        at = after;
      }
    }
    skip_blanks();
    if (key[0] != 's') {
      line.defined = true;
      line.color = ModelColor(value, names);
      line.none = IsModelNone(value);
      if (key[0] == 'c') return line;
    }
    if (at_end() && !closed) {
      line.ended_early = true;
      return line;
    }
  }
  return line;
}

// What a load of `bytes` gives when the row callback answers `stop_answer`
// for row `stop_row`.
[[nodiscard]] inline ModelLoad ModelXpmLoad(std::span<const std::uint8_t> bytes,
                                            std::int32_t stop_row, std::int32_t stop_answer,
                                            Quillon::Kernel::Codecs::XpmOptions options = 0) {
  using namespace Quillon::Kernel::Codecs;
  ModelLoad out;
  ModelReader in(bytes);
  auto fail = [&out](std::int32_t code) {
    out.result = code;
    return out;
  };
  auto skip_past_quote = [&in] {
    for (;;) {
      const int c = in.Next();
      if (c == '"') return true;
      if (c == ModelReader::kEnd) return false;
    }
  };
  auto skip_to_quote_from = [&in](int c) {
    while (c != '"' && c != ModelReader::kEnd) c = in.Next();
  };
  // Zero-terminated text of `length` characters; false at the end of data.
  auto read_code = [&in](std::size_t length, std::string& code) {
    code.clear();
    for (std::size_t k = 0; k < length; ++k) {
      const int c = in.Next();
      if (c == ModelReader::kEnd) return false;
      code += static_cast<char>(c);
    }
    code.resize(std::strlen(code.c_str()));
    return true;
  };

  // The values line.
  if (!skip_past_quote()) return fail(-13);
  std::string values;
  for (;;) {
    const int c = in.Next();
    if (c == ModelReader::kEnd) return fail(-13);
    if (c == '"') break;
    if (values.size() == 80) return fail(-13);
    values += static_cast<char>(c);
  }
  const auto line = Quillon::Kernel::Codecs::XpmScanValues(values);
  if (line.numColors == 0 || line.charsPerPixel <= 0) return fail(-27);
  if (line.width < 1 || line.width > 32767 || line.height < 1 || line.height > 32767) {
    return fail(-27);
  }
  const bool written_byte_coded =
      line.charsPerPixel == 2 &&
      (line.numColors == 65535u || line.numColors == 16777215u || line.numColors == 4294967295u);
  const bool true_color =
      (options & XpmOptionTrueColorLoad) != 0 && line.numColors > 256 && !written_byte_coded;
  const bool byte_coded = line.numColors > 256 && !true_color;
  const bool told_alpha = (options & XpmOptionToldAlpha) != 0;
  const bool bgra = (options & XpmOptionChannelsBgra) != 0;
  const Quillon::Xpm::ColorNames names = (options & XpmOptionX11Colors) != 0
                                             ? Quillon::Xpm::ColorNames::X11First
                                             : Quillon::Xpm::ColorNames::OwnFirst;
  if (!byte_coded && line.charsPerPixel > 7) return fail(-27);
  const std::size_t entries = byte_coded ? 256 : line.numColors;
  const std::size_t code_length = byte_coded ? 2 : static_cast<std::size_t>(line.charsPerPixel);
  const std::size_t bytes_per_pixel = true_color                     ? 4
                                      : !byte_coded                  ? 1
                                      : line.numColors <= 65535u     ? 2
                                      : line.numColors < 2147483647u ? 3
                                                                     : 4;
  // The rows padded to four bytes each must fit a signed 32-bit SizeMem.
  const std::uint64_t padded_row =
      (static_cast<std::uint64_t>(line.width) * bytes_per_pixel + 3) / 4 * 4;
  if (padded_row * static_cast<std::uint64_t>(line.height) > 2147483647u) return fail(-27);

  // The color lines. Each is read whole first, up to its closing quote (or
  // the end of data), and its pairs are then taken from that text.
  std::map<std::string, std::uint8_t> codes;
  std::map<std::string, std::vector<std::uint8_t>> pixels;  // true color
  const std::uint8_t entry_alpha = told_alpha ? 255 : 0;
  std::vector<Quillon::Kernel::RgbQuad> colors(true_color ? 0 : entries,
                                               Quillon::Kernel::RgbQuad{0, 0, 0, entry_alpha});
  std::string code;
  for (std::size_t i = 0; i < entries; ++i) {
    if (!skip_past_quote() || !read_code(code_length, code)) return fail(-7);
    std::string text;
    bool closed = false;
    for (int c = in.Next(); c != ModelReader::kEnd; c = in.Next()) {
      if (c == '"') {
        closed = true;
        break;
      }
      text += static_cast<char>(c);
    }
    const ModelColorLine line = ModelParseColorLine(text, closed, names);
    if (line.ended_early) return fail(-7);
    if (!line.defined) continue;
    if (true_color) {
      const Quillon::Kernel::RgbQuad& c = line.color;
      const std::uint8_t alpha = line.none ? 0 : 255;
      pixels[code] = bgra ? std::vector<std::uint8_t>{c.rgbBlue, c.rgbGreen, c.rgbRed, alpha}
                          : std::vector<std::uint8_t>{c.rgbRed, c.rgbGreen, c.rgbBlue, alpha};
      continue;
    }
    codes[code] = static_cast<std::uint8_t>(i);
    if (!byte_coded) {
      colors[i] = line.color;
      colors[i].rgbReserved = told_alpha && !line.none ? 255 : 0;
    }
  }
  if (byte_coded || true_color) {
    out.palette_cleared = true;
  } else {
    out.palette_set = true;
    out.palette = colors;
  }

  // The rows.
  const std::size_t row_codes =
      static_cast<std::size_t>(line.width) * (true_color ? 1 : bytes_per_pixel);
  for (std::int32_t r = 0; r < line.height; ++r) {
    if (!skip_past_quote()) return fail(-7);
    std::vector<std::uint8_t> row;
    for (std::size_t k = 0; k < row_codes; ++k) {
      if (!read_code(code_length, code)) return fail(-7);
      if (true_color) {
        const auto found = pixels.find(code);
        if (found == pixels.end()) return fail(-7);
        row.insert(row.end(), found->second.begin(), found->second.end());
        continue;
      }
      const auto found = codes.find(code);
      if (found == codes.end()) return fail(-7);
      row.push_back(found->second);
    }
    skip_to_quote_from(in.Next());
    out.rows.push_back(std::move(row));
    if (r == stop_row) return fail(stop_answer);
  }
  return fail(1);
}

}  // namespace Quillon::Fuzz
