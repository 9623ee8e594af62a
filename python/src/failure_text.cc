// SPDX-License-Identifier: MIT
#include "python/src/failure_text.h"

#include <algorithm>
#include <cstddef>

#include "quillon-xpm/codec/result_code.h"

namespace Quillon::Python {
namespace {

using Quillon::Kernel::Codecs::XpmLoadFailure;
using Quillon::Kernel::Codecs::XpmLoadFailureCause;

// Puts the column before the row, both printed as stored: pixel 4 in row 2 gives "(4, 2)".
std::string Pixel(const XpmLoadFailure& failure) {
  return std::string("(") + std::to_string(failure.pixel) + ", " + std::to_string(failure.row) +
         ")";
}

// The code's bytes between quotes, a byte that is not printable ASCII (or is
// a quote or backslash) as \xNN.
std::string QuotedCode(const XpmLoadFailure& failure) {
  constexpr char kHex[] = "0123456789abcdef";
  // A negative codeLength is raised to 0 before the cast, which would otherwise turn it into a
  // huge size; a length beyond the code array is cut to the array's size.
  const std::size_t length = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(failure.codeLength, 0)), sizeof failure.code);
  std::string text = "'";
  for (std::size_t i = 0; i < length; ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and its shifted value would
    // index before kHex. As unsigned, 0xE9 gives digits 14 and 9, so \xe9.
    const auto byte = static_cast<unsigned char>(failure.code[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\'' && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  return text + "'";
}

}  // namespace

// The cause picks the text, and `result` is used only when no cause was recorded. The texts start
// in lower case because Load in module.cc puts "broken XPM file: " before them.
std::string LoadFailureText(const XpmLoadFailure& failure, std::int32_t result) {
  switch (failure.cause) {
    case XpmLoadFailureCause::OpenFailed:
      return "the file could not be opened";
    case XpmLoadFailureCause::NoValuesLine:
      return "no values line the codec can use";
    case XpmLoadFailureCause::TooFewColorLines:
      return std::string("the data ends in color line ") + std::to_string(failure.colorLine + 1) +
             " of " + std::to_string(failure.colorLines);
    case XpmLoadFailureCause::DataEnded:
      // A negative pixel means there is no column to name, so only the row is given.
      if (failure.pixel < 0) {
        return std::string("the data ends before row ") + std::to_string(failure.row);
      }
      return std::string("the data ends at pixel ") + Pixel(failure);
    case XpmLoadFailureCause::UndefinedCode:
      return std::string("pixel ") + Pixel(failure) + " has the code " + QuotedCode(failure) +
             ", which no color line defines";
    case XpmLoadFailureCause::NoMemory:
      return "out of memory";
    case XpmLoadFailureCause::Stopped:
      return "the load was stopped";
    case XpmLoadFailureCause::Exception:
      return "the codec met an error it could not name";
    // Leaves the switch for the text built from `result` below.
    case XpmLoadFailureCause::None:
      break;
  }
  // A result without a name is shown as its number.
  const std::string_view name = Quillon::Kernel::Codecs::ResultCodeName(result);
  return std::string("the codec refused the file (") +
         (name.empty() ? std::to_string(result) : std::string(name)) + ")";
}

}  // namespace Quillon::Python
