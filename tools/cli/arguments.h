// SPDX-License-Identifier: MIT
// xpmconv's command line: COMMAND, options and operands in any order (options
// may stand before the command too: xpmconv --json info a.xpm).
// Options are long (--name VALUE or --name=VALUE) or short (-d DIR, -dDIR,
// -j4, -qd DIR: flags may share one argument, the last may take a value);
// "--" ends them, and a lone "-" is an operand (standard input or output). A
// color option takes what an XPM file's color line may hold: a name of the
// codec's color table, #RGB, #RRGGBB or #RRRRGGGGBBBB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/host/pixel_layout.h"

namespace Quillon::Tools {

// A color given to an option, as given and as the codec's color parser reads it.
struct ColorArgument {
  std::string text;
  Quillon::Host::Rgba color;
};

struct Arguments {
  bool help = false;
  bool version = false;
  std::string command;
  std::vector<std::string> operands;
  bool json = false;                              // info --json
  std::int32_t depth = 0;                         // from-png --depth; 0: chosen from the image
  std::optional<Quillon::Host::Rgba> background;  // from-png --background
  std::vector<ColorArgument> transparent;         // to-png --transparent, each one given
  bool opaque = false;                            // to-png --opaque
  // to-png and from-png: a batch into this folder (-d, --output-dir).
  std::optional<std::string> output_dir;
  std::int32_t jobs = 1;    // -j, --jobs: files converted at once in a batch
  bool quiet = false;       // -q, --quiet: no notes, no progress
  std::int32_t colors = 0;  // from-png --colors, 2..256; 0: not given
  bool dither = false;      // from-png --dither
  // to-png and from-png --parents: a batch keeps each input's folders under DIR.
  bool parents = false;
  // --plain-codec, every command: the codec without options, as a host that
  // asks for nothing gets it (CodecOptions).
  bool plain_codec = false;
  // from-png --byte-coded: more than 256 colors in the byte-coded form.
  bool byte_coded = false;
  // from-png --alpha-threshold: a pixel of lower alpha is "None".
  std::int32_t alpha_threshold = 128;
};

inline constexpr std::int32_t kMaxJobs = 64;

using Quillon::Kernel::Codecs::XpmOptions;

// The options every command creates its codec with: true color both ways,
// told alpha and X11's colors, the channels in the reference host's blue,
// green, red (and alpha) order, and block reads (the requests give them up
// on an input that cannot seek: ReadingCodec in commands/requests.cc); none
// with --plain-codec.
[[nodiscard]] constexpr XpmOptions CodecOptions(const Arguments& args) noexcept {
  return args.plain_codec ? Quillon::Kernel::Codecs::XpmOptionsNone
                          : Quillon::Kernel::Codecs::XpmOptionsFullColor |
                                Quillon::Kernel::Codecs::XpmOptionChannelsBgra |
                                Quillon::Kernel::Codecs::XpmOptionBlockReads;
}

// Parses the arguments after the program name. False with a one-line reason
// in `error` for a usage error.
[[nodiscard]] bool ParseArguments(const std::vector<std::string>& args, Arguments& parsed,
                                  std::string& error);

}  // namespace Quillon::Tools
