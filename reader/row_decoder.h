// SPDX-License-Identifier: MIT
// Decoding one row string's pixel codes into row bytes: the loader's
// per-byte path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Kernel::Codecs {

// Why a row could not be decoded, and at which of its codes.
struct RowDecodeFailure {
  bool data_ended = false;    // the data ended; otherwise no color line defined the code
  std::size_t code = 0;       // the code of the row (0 is the first) where it happened
  std::size_t remaining = 0;  // while decoding: the codes from that one to the row's end
  std::size_t length = 0;     // an undefined code's characters, as read
  std::uint8_t bytes[8] = {};

  [[gnu::cold]] void Ended(std::size_t codes_remaining) noexcept {
    data_ended = true;
    remaining = codes_remaining;
  }

  // `word` holds the code's `code_length` characters as CodeKey lays them
  // out (a zero byte and the characters after it read as zeros).
  [[gnu::cold]] void Undefined(std::size_t codes_remaining, std::uint64_t word,
                               std::size_t code_length) noexcept {
    static_assert(sizeof word == sizeof bytes);
    data_ended = false;
    remaining = codes_remaining;
    length = code_length;
    std::memcpy(bytes, &word, sizeof word);
  }
};

// Reads `codes` pixel codes of `length` characters (1 to 7) from just after a
// row string's opening quote, from `source`, and writes the
// ordinal of each code's color line into row[0] to row[codes - 1]. In palette
// mode a pixel is one code; in the byte-coded form it is 2, 3 or 4 two-
// character codes, its first byte first. Then reads the rest of the row
// string, extra characters and the closing quote (the end of data there is
// no error). False for the end of data among the pixels or a code that no
// color line defined. Codes of one or two characters below 128 are looked up
// in `index`, the slots of the load's CodeIndex filled from the thread's code
// table (code_index.h); every other code in that table. A null `index` sends
// every code to the table. On false, `failure` says where and why.
// Built for both sources of byte_source.h.
template <typename Source>
[[nodiscard]] bool XpmDecodeRow(Source source, std::size_t length, std::size_t codes,
                                const std::uint16_t* index, std::uint8_t* row,
                                RowDecodeFailure& failure);

}  // namespace Quillon::Kernel::Codecs
