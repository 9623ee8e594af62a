// The values line: the first string literal of an XPM file, holding width,
// height, number of colors and characters per pixel (then, ignored here, an
// optional hotspot and extension marker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

inline constexpr std::size_t kValuesTextMax = 80;

// The text of the values string, without its quotes.
struct ValuesText {
  char text[kValuesTextMax + 1] = {};
  std::size_t length = 0;
  [[nodiscard]] std::string_view view() const noexcept { return {text, length}; }
};

// Reads through the character reader up to the first double quote, then the
// values text up to its closing quote. False when the data ends first or the
// text runs past kValuesTextMax characters.
[[nodiscard]] bool XpmReadValuesText(const DUMMYDISPATCH& dispatch, KernelStream* stream,
                                     ValuesText& values);

struct ValuesLine {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t numColors = 0;
  std::int32_t charsPerPixel = 0;
};

// Scans the text as the formatted scan "%d%d%lu%d" does: each number after
// optional white space and sign; the scan stops at the first field it cannot
// read, which and the later ones stay 0. Out-of-range numbers have defined
// results: a signed field saturates at the 32-bit limits; the unsigned field
// takes its magnitude saturated at 4294967295 and, after a minus sign, that
// magnitude negated modulo 2^32 (so "-1" gives 4294967295, "-5" 4294967291).
[[nodiscard]] ValuesLine XpmScanValues(std::string_view text) noexcept;

}  // namespace Quillon::Kernel::Codecs
