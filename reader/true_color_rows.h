// SPDX-License-Identifier: MIT
// Decoding one row string of a true-color file into pixels of four bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillon-xpm/host/quillon_kernel.h"
#include "reader/row_decoder.h"
#include "reader/true_color_codes.h"

namespace Quillon::Kernel::Codecs {

// Reads `width` pixel codes of `length` characters (1 to 7) from just after a
// row string's opening quote, from `source`, and writes the
// pixel each stands for in `codes` into row[0] to row[4 * width - 1]; then
// reads the rest of the row string, as XpmDecodeRow does. False, with
// `failure` set (its codes counting pixels), for the end of data among the
// pixels or a code that no color line defined.
// Built for both sources of byte_source.h.
template <typename Source>
[[nodiscard]] bool XpmDecodeTrueColorRow(Source source, std::size_t length, std::size_t width,
                                         const Quillon::Xpm::TrueColorCodes& codes,
                                         std::uint8_t* row, RowDecodeFailure& failure);

}  // namespace Quillon::Kernel::Codecs
