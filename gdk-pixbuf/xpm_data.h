// SPDX-License-Identifier: MIT
// XPM data compiled into a program (gdk_pixbuf_new_from_xpm_data): the array
// of strings turned back into the text of an XPM file, for the codec to read.
#pragma once

#include <string>

namespace Quillon::Pixbuf {

// The text of the file whose array is `data`: its values line, the color
// lines and the rows it announces, each in quotes. False when the values
// line announces no such count, or a string holds a double quote (the file
// could not hold it either).
[[nodiscard]] bool XpmDataToText(const char* const* data, std::string& text);

}  // namespace Quillon::Pixbuf
