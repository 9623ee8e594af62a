// SPDX-License-Identifier: MIT
// What a host can take beyond the codec's plain behaviour, said once when it
// creates a codec (Codec's constructor, or QuillonXpmCreateCodecWithOptions).
// A codec's options never change during its life. A host that gives none
// (XpmOptionsNone) gets exactly what the codec has always done: palettes of up
// to 256 colors without alpha, every file of more than 256 colors read in the
// byte-coded form, the codec's own color names first, and 24- and 32-bit
// bitmaps saved in the byte-coded form.
//
// The options are bits of one unsigned 32-bit value; XpmOptionsKnown holds
// every bit this version knows. QuillonXpmCreateCodecWithOptions refuses a
// value with any other bit (a host built against a newer header learns that
// the module is older); Codec's constructor keeps the bits it knows, and
// Codec::Options() answers which.
#pragma once

#include <cstdint>

namespace Quillon::Kernel::Codecs {

using XpmOptions = std::uint32_t;

inline constexpr XpmOptions XpmOptionsNone = 0;

// True color, loaded. A file of more than 256 colors that is not in the
// byte-coded form (which announces 65535, 16777215 or 4294967295 colors at 2
// characters per pixel) is read as an ordinary XPM file, whatever its number of
// colors and characters per pixel (1 to 7), and every pixel is delivered as 4
// bytes: red, green, blue and alpha in that order (blue, green, red and alpha
// with XpmOptionChannelsBgra), alpha 255 for a color and 0 for "None" in any
// letter case (its red, green and blue the None color, XpmNoneColor in
// codec.h). The bitmap gets no palette. When no color line is "None", every
// row's flags carry XpmRowOpaque (codec.h). The information request answers
// 32 bits per pixel for such a file. Files of at most 256 colors and files in
// the byte-coded form load as without the option.
inline constexpr XpmOptions XpmOptionTrueColorLoad = 0x1;

// Transparency, told. A load hands the bitmap a palette whose rgbReserved is
// the alpha of each entry: 255 for a color, 0 for "None" (in any letter case;
// its red, green and blue stay the None color, XpmNoneColor in codec.h). A
// save of an 8-bit bitmap writes "c None" for each palette entry whose
// rgbReserved is below 128 (as Q_SetDefaultAlphaValues and Q_GetBitmapColors
// leave it), in place of its color; XpmSaveNoneColor then means nothing, and a
// real (178, 192, 220) entry stays a color.
inline constexpr XpmOptions XpmOptionToldAlpha = 0x2;

// X11's colors. Every color name takes its value from X11's color database
// (rgb.txt); the codec's own table answers only names that X11 lacks.
inline constexpr XpmOptions XpmOptionX11Colors = 0x4;

// True color, saved. A 24- or 32-bit bitmap is saved as an ordinary XPM file:
// one color line per distinct color, as #rrggbb (in a 32-bit bitmap, every
// pixel of alpha below 128 shares one "c None" line), and the fewest
// characters per pixel that the number of colors allows (1 up to 92 colors, 2
// up to 8,464, 3 up to 778,688, else 4), each code drawn from the printable
// ASCII characters but the double quote, the backslash and the question mark.
// The channels are read in the order the host names (red, green, blue
// [, alpha], or blue, green, red [, alpha] with XpmOptionChannelsBgra).
// Without XpmOptionToldAlpha, XpmSaveNoneColor (codec.h) makes pixels of
// exactly the None color "None" too. The save needs each row twice, once to
// learn the colors and once to write them: SaveFileGetRows is asked for every
// row in a first pass and again in a second, each pass in the order the rows
// are written; a second pass that gives other pixels than the first ends the
// save with ErrorFileFormat and leaves the file without its end. Its memory
// holds the distinct colors and one row, never the image. 8- and 16-bit
// bitmaps save as without the option.
inline constexpr XpmOptions XpmOptionTrueColorSave = 0x8;

// The channel order of the 24- and 32-bit pixels of XpmOptionTrueColorLoad and
// XpmOptionTrueColorSave: blue, green, red (and alpha) in place of red, green,
// blue (and alpha). Alone it changes nothing. A host that loads both true
// color and the byte-coded form cannot tell them apart by the information
// request (both answer 32 bits per pixel); with this bit the rows of both come
// in one layout, since byte-coded files saved from the reference host's
// bitmaps hold blue, green, red and alpha.
inline constexpr XpmOptions XpmOptionChannelsBgra = 0x10;

// Block reads. The host promises that its Read serves any count and returns
// fewer bytes than asked only at the end of the data (a Read that gives
// nothing is the end, as it is for a Read of one byte), and that a Seek
// answers a position when it moved the stream and a negative value when it
// left it where it stood. Every request then reads its input in blocks (for
// a load up to 64 KiB, as the Seek to the end says the file holds, and a
// whole row at once where a row is longer; 4 KiB for the information
// request) into a buffer of its own and decodes from there, by the same
// rules and to the same answers, rows, palettes, result codes and load
// failures as one Read of one byte at a time gives. What the host gives up:
// the stream is read ahead of what the request needs, so after a request it
// stands anywhere up to a block past the last byte the request used (the
// information request does not leave it just past the values string), a
// row callback sees the stream past its row, and a Read that fails or
// raises an exception does so while earlier rows are still to be delivered.
// A Read that answers more than it was asked for is the end of the data, as
// it is for one byte. Without memory for the buffer a request reads one byte
// at a time. Known from version 1.2: a 1.1 module's
// QuillonXpmCreateCodecWithOptions answers null for this bit.
inline constexpr XpmOptions XpmOptionBlockReads = 0x20;

// What a host that shows images as their authors drew them asks for: true
// color both ways, told alpha and X11's colors, in red, green, blue, alpha
// order.
inline constexpr XpmOptions XpmOptionsFullColor =
    XpmOptionTrueColorLoad | XpmOptionToldAlpha | XpmOptionX11Colors | XpmOptionTrueColorSave;

// Every option this version of the codec knows.
inline constexpr XpmOptions XpmOptionsKnown =
    XpmOptionsFullColor | XpmOptionChannelsBgra | XpmOptionBlockReads;

}  // namespace Quillon::Kernel::Codecs
