// SPDX-License-Identifier: MIT
// The color lines of an XPM file: a pixel code, then pairs of a key and a
// value ("c #FF0000", "m white", "s background", "c dark slate grey").
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/color/color_parser.h"
#include "quillon-xpm/host/quillon_kernel.h"
#include "reader/code_table.h"

namespace Quillon::Kernel::Codecs {

// What a color line gives: its code and, when a pair gave one, its color.
struct XpmColorLine {
  Quillon::Xpm::CodeEntry entry;  // the code as read, zero-terminated; `index` unset
  bool defined = false;           // a pair gave a color: the line defines its code
  bool none = false;              // that color is "None" (red, green, blue the None color)
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// Reads the next color line: its `code_length` characters of code, then its
// pairs, and with `resolve` the color they give, names looked up as `names`
// says (without `resolve` the line's colors are not looked at). Keys count by
// their first character: a 'c' pair gives the color and ends the line;
// otherwise the last pair whose key does not begin with 's' gives it, and 's'
// pairs are skipped. A line that gives no color (no pairs, or 's' pairs only)
// defines no code.
//
// A key or value ends at the line's closing quote, so the next line is read
// in step whatever this one holds. A value is one word, cut after 39
// characters, unless the words after it, up to the next key word (exactly
// "c", "m", "s", "g" or "g4") or the quote, join it with single spaces into a
// name of the color table ("dark slate grey"); a value beginning with '#' is
// always one word. "None" in any letter case is the None color (178, 192,
// 220), a '#' value of a length no hexadecimal form has the fallback gray
// (128, 128, 128), and a name the table lacks, the empty value included, red.
//
// ErrorFileRead when the data ends before the line's opening quote, inside
// its code or where a key or value should begin (an end inside a 'c' pair's
// value is found by whatever reads next).
// Built for both sources of byte_source.h.
template <typename Source>
[[nodiscard]] ResultCode XpmReadColorLine(Source source, std::size_t code_length, bool resolve,
                                          Quillon::Xpm::ColorNames names, XpmColorLine& line);

}  // namespace Quillon::Kernel::Codecs
