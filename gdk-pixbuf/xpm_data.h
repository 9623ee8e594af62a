// SPDX-License-Identifier: MIT
// XPM data compiled into a program (gdk_pixbuf_new_from_xpm_data): the array
// of strings turned back into the text of an XPM file, for the codec to read.
#pragma once

#include <string>

namespace Quillon::Pixbuf {

// The text of the file whose array is `data`: its values line, the color
// lines and the rows it announces (256 color lines for the codec's
// byte-coded form), each in quotes. The array must hold that many strings,
// as it must for any reader of compiled-in XPM data. False when the values
// line gives no width, height, number of colors and characters per pixel the
// decoder could take, or a string holds a double quote (a file could not
// hold it either).
[[nodiscard]] bool XpmDataToText(const char* const* data, std::string& text);

}  // namespace Quillon::Pixbuf
