// SPDX-License-Identifier: MIT
// A 24- or 32-bit bitmap saved as an ordinary XPM file: one color line for
// each distinct color and the fewest characters per pixel that their number
// allows, so that any XPM reader opens it (XpmOptionTrueColorSave).
#pragma once

#include <cstdint>
#include <string_view>

#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/quillon_kernel.h"
#include "writer/save_output.h"

namespace Quillon::Kernel::Codecs {

struct TrueColorChoices {
  bool bgr = false;  // the pixels' channels run blue, green, red (and alpha)
  // Pixels of exactly the None color share the "None" line with the
  // transparent ones (XpmSaveNoneColor without told alpha).
  bool none_color_is_none = false;
};

// The code alphabet: printable ASCII without the double quote, the backslash
// (either would end or escape the C string) and the question mark (no two of
// them can start a trigraph), 92 characters. The space comes last, so that an
// image of up to 91 colors has none in its codes.
inline constexpr std::string_view kTrueColorAlphabet =
    ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    "!$%&'()*+,-/:;<=>@[]^_`{|}~ ";

// Everything from the header to the last row's pixels, read in two passes of
// `rows` (one to learn the colors, one to write them), each in the order the
// rows are written. The caller cleans up the rows and writes the terminator.
// ErrorFileFormat when the host fails a row or its second pass gives other
// pixels than its first (the file then ends inside a row), ErrorNoMemory when
// the colors do not fit, ErrorFileWrite when the stream takes less than it
// was given.
[[nodiscard]] ResultCode XpmWriteTrueColorImage(const Output& out, HostRows& rows,
                                                const BitmapHandle& bitmap,
                                                std::string_view array_name,
                                                TrueColorChoices choices);

}  // namespace Quillon::Kernel::Codecs
