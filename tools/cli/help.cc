// SPDX-License-Identifier: MIT
#include "tools/cli/help.h"

namespace Quillon::Tools {
namespace {

constexpr std::string_view kHeader = "Usage: xpmconv COMMAND [OPTIONS] ARGUMENTS\n\n";

// Each command's lines in the list of commands.
struct Usage {
  std::string_view command;
  std::string_view lines;
};

constexpr Usage kUsages[] = {
    {"info",
     "  info [--json] FILE...     width x height, colors, characters and bits per\n"
     "                            pixel, and SizeMem of each file\n"},
    {"to-png",
     "  to-png [--opaque] [--transparent COLOR]... IN.xpm OUT.png\n"
     "                            load an XPM file and write it as PNG\n"
     "  to-png -d DIR [--parents] [-j N] [-q] [--opaque] [--transparent COLOR]...\n"
     "         IN.xpm...\n"
     "                            the same for each IN, into DIR\n"},
    {"from-png",
     "  from-png [--depth 8|16|24|32] [--colors N] [--dither] [--background COLOR]\n"
     "           [--alpha-threshold N] [--byte-coded] [-q] IN.png OUT.xpm\n"
     "                            read a PNG file and save it as XPM\n"
     "  from-png -d DIR [--parents] [-j N] [-q] [--depth ...] [--colors ...] ...\n"
     "           IN.png...\n"
     "                            the same for each IN, into DIR\n"},
    {"check", "  check FILE...             load each file completely; FILE: ok, or its error\n"},
    {"dump", "  dump FILE                 what the codec delivers, as one JSON object\n"},
    {"help", "  help [COMMAND]            this help, or one command's (COMMAND --help)\n"},
};

// The paragraphs after the list; `commands` names those each is about
// (empty: all of them).
struct Paragraph {
  std::string_view commands;
  std::string_view text;
};

constexpr Paragraph kParagraphs[] = {
    {"from-png",
     "from-png saves an ordinary 8-bit XPM file when the image has at most 256\n"
     "colors: an indexed PNG keeps its palette and indices, and pixels below alpha\n"
     "128 (--alpha-threshold N, 0 to 255) become its one \"None\" entry. More\n"
     "colors give an ordinary XPM file of one color line each, 2 to 4 characters\n"
     "a pixel, which every XPM reader opens, its pixels below the threshold \"None\"\n"
     "too. --byte-coded (or --depth 16, 24 or 32) gives the byte-coded form instead\n"
     "(24 bits, 32 when some pixel is not opaque, its alpha kept), which only this\n"
     "codec reads. --colors N (2 to 256) reduces the image to at most N colors (the\n"
     "None entry counted) at 8 bits, as --depth 8 does to 256; --dither adds error\n"
     "diffusion to such a reduction. --background puts every pixel over a color, so that\n"
     "the image is opaque; 16 bits keep colors in 5-6-5 precision. The PNG is\n"
     "decoded once when its rows fit in 16 MiB (2048 x 2048 RGBA), else read again\n"
     "for each pass, a row at a time, and refused if it changes in between.\n"},
    {"to-png",
     "to-png makes the \"None\" entries of a palette (8-bit) image transparent, as\n"
     "the codec tells them (a real #b2c0dc pixel stays opaque).\n"
     "--opaque keeps them opaque. An ordinary file of more than 256 colors becomes\n"
     "RGBA, \"None\" with alpha 0, or RGB when no pixel is \"None\" (or with\n"
     "--opaque); the byte-coded form (16, 24, 32 bits) is not changed so.\n"
     "--transparent COLOR, as often as needed, makes the pixels\n"
     "of COLOR transparent in palette and true-color images alike; a color no\n"
     "pixel has gets a note. to-png writes the rows as they are loaded: memory\n"
     "stays small whatever the image's size.\n"},
    {"to-png from-png",
     "A COLOR is what an XPM color line holds: a name of the codec's table or\n"
     "of X11's (\"red\", \"light goldenrod\", \"grey50\"), #RGB, #RRGGBB or\n"
     "#RRRRGGGGBBBB.\n"},
    {"to-png from-png",
     "-d DIR (--output-dir DIR) converts each IN into DIR, named as IN with its\n"
     "extension replaced (icons/a.xpm to DIR/a.png, a.png to DIR/a.xpm); a file\n"
     "that fails is reported and the others go on. --parents keeps IN's folders\n"
     "under DIR (icons/a.xpm to DIR/icons/a.png). -j N (--jobs N) converts N\n"
     "files at once (at most 64). On a terminal, a batch shows its progress on\n"
     "standard error; -q (--quiet) leaves out progress and notes.\n"},
    {"",
     "Every command creates the codec with its options: true color loaded and\n"
     "saved, \"None\" told by alpha, X11's color names, a file read in\n"
     "blocks. --plain-codec turns them all off, so that info, check, dump and\n"
     "to-png show the codec as a host that asks for nothing gets it: more than\n"
     "256 colors read in the byte-coded form only, \"None\" loaded as the color\n"
     "(178, 192, 220), the codec's own names, one Read a byte.\n"},
    {"",
     "Options may stand anywhere; \"--\" ends them. \"-\" is standard input or output.\n"
     "Output files are written whole or not at all. Exit status: 0 done, 1 a file\n"
     "failed, 2 usage error.\n"},
};

bool IsAbout(const Paragraph& paragraph, std::string_view command) {
  if (paragraph.commands.empty()) return true;
  for (std::string_view rest = paragraph.commands; !rest.empty();) {
    const std::size_t blank = rest.find(' ');
    if (rest.substr(0, blank) == command) return true;
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  return false;
}

}  // namespace

std::string HelpText() {
  std::string text(kHeader);
  for (const Usage& usage : kUsages) text += usage.lines;
  text += "  --help (-h), --version (-V)\n";
  for (const Paragraph& paragraph : kParagraphs) {
    text += "\n";
    text += paragraph.text;
  }
  return text;
}

std::string CommandHelp(std::string_view command) {
  for (const Usage& usage : kUsages) {
    if (usage.command != command) continue;
    std::string text = "Usage: xpmconv " + std::string(command) + " [OPTIONS] ARGUMENTS\n\n";
    text += usage.lines;
    for (const Paragraph& paragraph : kParagraphs) {
      if (!IsAbout(paragraph, command)) continue;
      text += "\n";
      text += paragraph.text;
    }
    return text;
  }
  return {};
}

}  // namespace Quillon::Tools
