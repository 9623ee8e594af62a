// SPDX-License-Identifier: MIT
// xpmconv: the example host. It embeds the XPM codec the way any host does:
// each input is opened once through the reference host, the Codec answers the
// information request on a stream over it, loads into a reference bitmap
// through the row callback, and saves a bitmap through the save delegates.
// PNG files are read and written with libpng.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/messages.h"

namespace {

using namespace Quillon::Tools;

constexpr const char* kUsage =
    R"(Usage: xpmconv COMMAND [OPTIONS] ARGUMENTS

  info [--json] FILE...     width x height, bits per pixel and SizeMem of each file
  to-png [--opaque] [--transparent COLOR]... IN.xpm OUT.png
                            load an XPM file and write it as PNG
  from-png [--depth 8|16|24|32] [--background COLOR] IN.png OUT.xpm
                            read a PNG file and save it as XPM
  check FILE...             load each file completely; FILE: ok, or its error
  dump FILE                 what the codec delivers, as one JSON object
  --help, --version

from-png picks 8 bits for an indexed PNG (its palette and indices kept) or one
of at most 256 colors, 32 bits when some pixel is not opaque, else 24 bits;
16 bits keep colors in 5-6-5 precision. Only 8-bit files are ordinary XPM
files; --background puts a transparent image over a color so that it can be
one.

to-png makes the "None" entries of a palette (8-bit) image transparent: the
codec loads "None" as (178, 192, 220), and the palette entries of that color
get alpha 0. --opaque keeps them opaque. A true-color image (16, 24, 32 bits)
is not changed so. --transparent COLOR, as often as needed, makes the pixels
of COLOR transparent in palette and true-color images alike; a color no
pixel has gets a note. to-png writes the rows as they are loaded: memory
stays small whatever the image's size.

A COLOR is what an XPM color line holds: a name of the codec's table
("red", "light goldenrod", "grey50"), #RGB, #RRGGBB or #RRRRGGGGBBBB.

Options may stand anywhere; "--" ends them. "-" is standard input or output.
Output files are written whole or not at all. Exit status: 0 done, 1 a file
failed, 2 usage error.
)";

struct CommandSpec {
  const char* name;
  std::size_t min_operands;
  std::size_t max_operands;  // 0: any number
  const char* operands_wanted;
  int (*run)(const Arguments&);
};

constexpr CommandSpec kCommands[] = {
    {"info", 1, 0, "info needs at least one FILE", InfoCommand},
    {"check", 1, 0, "check needs at least one FILE", CheckCommand},
    {"dump", 1, 1, "dump takes one FILE", DumpCommand},
    {"to-png", 2, 2, "to-png takes an input and an output file", ToPngCommand},
    {"from-png", 2, 2, "from-png takes an input and an output file", FromPngCommand},
};

int Run(const std::vector<std::string>& argv) {
  Arguments args;
  std::string error;
  const bool parsed = ParseArguments(argv, args, error);
  if (args.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args.version) {
    std::printf("xpmconv %s\n", XPMCONV_VERSION);
    return kExitOk;
  }
  const CommandSpec* command = nullptr;
  for (const CommandSpec& spec : kCommands) {
    if (args.command == spec.name) command = &spec;
  }
  if (!argv.empty() && command == nullptr) {
    return UsageError("unknown command '" + args.command + "'");
  }
  if (!parsed) return UsageError(error);
  const std::size_t count = args.operands.size();
  if (count < command->min_operands ||
      (command->max_operands != 0 && count > command->max_operands)) {
    return UsageError(command->operands_wanted);
  }
  return command->run(args);
}

}  // namespace

int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
