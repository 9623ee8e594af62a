// SPDX-License-Identifier: MIT
// An XPM file as libXpm reads it, for holding the module's pixbufs against:
// libXpm parses the file (XpmReadFileToXpmImage) and names each pixel's
// color; the colors are then resolved as an X server resolves them for
// libXpm (XParseColor): "None" is transparent, "#" with 3, 6, 9 or 12
// hexadecimal digits gives each channel's high bits, and a name takes its
// value from X11's rgb.txt, letter case and blanks aside. A pixel's color is
// its color line's c value, else g, g4 or m, as libXpm picks for a color
// screen.
#pragma once

#include <optional>
#include <string>

#include "tests/pixbuf/pixbuf_support.h"

namespace Quillon::Testing {

// Where X11's color database is (x11-common), or "" without it.
[[nodiscard]] std::string X11RgbTxt();

// The pixels libXpm gives the file at `path`, transparent ones 0, 0, 0, 0;
// nullopt when libXpm refuses the file or a color has no value here, with
// `why` saying which. `colors`, when given, gets the file's number of colors.
[[nodiscard]] std::optional<Pixels> ReadWithLibXpm(const std::string& path, std::string& why,
                                                   unsigned* colors = nullptr);

}  // namespace Quillon::Testing
