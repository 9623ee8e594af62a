// SPDX-License-Identifier: MIT
#include "tools/cli/arguments.h"

#include <cctype>
#include <string_view>

#include "quillon-xpm/color/color_parser.h"

namespace Quillon::Tools {
namespace {

enum class Option {
  kJson,
  kDepth,
  kBackground,
  kTransparent,
  kOpaque,
  kOutputDir,
  kJobs,
  kQuiet,
  kColors,
  kDither,
  kParents,
  kPlainCodec,
  kByteCoded,
  kAlphaThreshold
};

struct OptionSpec {
  std::string_view name;
  std::string_view command;
  Option option;
  bool takes_value;
};

constexpr OptionSpec kOptions[] = {
    {"--json", "info", Option::kJson, false},
    {"--depth", "from-png", Option::kDepth, true},
    {"--background", "from-png", Option::kBackground, true},
    {"--transparent", "to-png", Option::kTransparent, true},
    {"--opaque", "to-png", Option::kOpaque, false},
    {"--output-dir", "to-png", Option::kOutputDir, true},
    {"--output-dir", "from-png", Option::kOutputDir, true},
    {"--jobs", "to-png", Option::kJobs, true},
    {"--jobs", "from-png", Option::kJobs, true},
    {"--quiet", "to-png", Option::kQuiet, false},
    {"--quiet", "from-png", Option::kQuiet, false},
    {"--colors", "from-png", Option::kColors, true},
    {"--dither", "from-png", Option::kDither, false},
    {"--parents", "to-png", Option::kParents, false},
    {"--parents", "from-png", Option::kParents, false},
    {"--plain-codec", "info", Option::kPlainCodec, false},
    {"--plain-codec", "to-png", Option::kPlainCodec, false},
    {"--plain-codec", "from-png", Option::kPlainCodec, false},
    {"--plain-codec", "check", Option::kPlainCodec, false},
    {"--plain-codec", "dump", Option::kPlainCodec, false},
    {"--byte-coded", "from-png", Option::kByteCoded, false},
    {"--alpha-threshold", "from-png", Option::kAlphaThreshold, true},
};

// The short options, each the same as a long one.
struct ShortOption {
  char letter;
  std::string_view name;
};

constexpr ShortOption kShortOptions[] = {
    {'d', "--output-dir"},
    {'j', "--jobs"},
    {'q', "--quiet"},
};

// The color `text` names, read by the codec's color parser; nullopt for what
// the parser would not read as written: a hexadecimal form of another length
// or with a character that is no hex digit (the parser reads it as 0), or a
// name the color table lacks (the parser makes it red).
std::optional<Quillon::Host::Rgba> ParseColor(const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (text[0] == '#') {
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (std::isxdigit(static_cast<unsigned char>(text[i])) == 0) return std::nullopt;
    }
  } else if (Quillon::Xpm::FindNamedColor(text.c_str()) == nullptr) {
    return std::nullopt;
  }
  Quillon::Xpm::ColorValue color;
  if (Quillon::Xpm::ParseColorSpec(text.c_str(), color) != 1) return std::nullopt;
  return Quillon::Host::Rgba{color.red, color.green, color.blue, 255};
}

bool Apply(Option option, const std::string& name, const std::string& value, Arguments& parsed,
           std::string& error) {
  switch (option) {
    case Option::kJson:
      parsed.json = true;
      return true;
    case Option::kDepth:
      // Each --depth is checked on its own: a later one replaces an earlier.
      parsed.depth = 0;
      for (const std::int32_t bits : {8, 16, 24, 32}) {
        if (value == std::to_string(bits)) parsed.depth = bits;
      }
      if (parsed.depth == 0) error = "--depth takes 8, 16, 24 or 32, not '" + value + "'";
      return parsed.depth != 0;
    case Option::kOpaque:
      parsed.opaque = true;
      return true;
    case Option::kOutputDir:
      if (value.empty()) {
        error = name + " needs a folder";
        return false;
      }
      parsed.output_dir = value;
      return true;
    case Option::kJobs: {
      std::int32_t jobs = 0;
      for (const char c : value) {
        jobs = c >= '0' && c <= '9' && jobs <= kMaxJobs ? jobs * 10 + (c - '0') : kMaxJobs + 1;
      }
      if (jobs < 1 || jobs > kMaxJobs) {
        error = name + " takes a number of files from 1 to " + std::to_string(kMaxJobs) +
                ", not '" + value + "'";
        return false;
      }
      parsed.jobs = jobs;
      return true;
    }
    case Option::kQuiet:
      parsed.quiet = true;
      return true;
    case Option::kColors:
      // Like --depth, each one checked on its own.
      parsed.colors = 0;
      for (std::int32_t count = 2; count <= 256; ++count) {
        if (value == std::to_string(count)) parsed.colors = count;
      }
      if (parsed.colors == 0) error = "--colors takes a number from 2 to 256, not '" + value + "'";
      return parsed.colors != 0;
    case Option::kDither:
      parsed.dither = true;
      return true;
    case Option::kParents:
      parsed.parents = true;
      return true;
    case Option::kPlainCodec:
      parsed.plain_codec = true;
      return true;
    case Option::kByteCoded:
      parsed.byte_coded = true;
      return true;
    case Option::kAlphaThreshold: {
      std::int32_t threshold = 0;
      for (const char c : value) {
        threshold = c >= '0' && c <= '9' && threshold <= 255 ? threshold * 10 + (c - '0') : 256;
      }
      if (value.empty() || threshold > 255) {
        error = "--alpha-threshold takes a number from 0 to 255, not '" + value + "'";
        return false;
      }
      parsed.alpha_threshold = threshold;
      return true;
    }
    case Option::kBackground:
    case Option::kTransparent: {
      const std::optional<Quillon::Host::Rgba> color = ParseColor(value);
      if (!color) {
        error = name + " takes a color name, #RGB, #RRGGBB or #RRRRGGGGBBBB, not '" + value + "'";
        return false;
      }
      if (option == Option::kBackground) {
        parsed.background = color;
      } else {
        parsed.transparent.push_back({value, *color});
      }
      return true;
    }
  }
  return false;
}

// The option `name` of `command`; null with the reason in `error`.
const OptionSpec* Find(std::string_view name, const std::string& command, std::string& error) {
  for (const OptionSpec& candidate : kOptions) {
    if (candidate.name == name && candidate.command == command) return &candidate;
  }
  error = "unknown option '" + std::string(name) + "' for " + command;
  return nullptr;
}

// The short options in args[i] ("-q", "-d DIR", "-dDIR", "-qj4"); a value
// that is not in args[i] itself is the next argument, and `i` moves past it.
bool ApplyShort(const std::vector<std::string>& args, std::size_t& i, Arguments& parsed,
                std::string& error) {
  const std::string& arg = args[i];
  for (std::size_t at = 1; at < arg.size(); ++at) {
    const std::string name = std::string("-") + arg[at];
    const ShortOption* letter = nullptr;
    for (const ShortOption& candidate : kShortOptions) {
      if (candidate.letter == arg[at]) letter = &candidate;
    }
    const OptionSpec* spec =
        Find(letter != nullptr ? letter->name : std::string_view(name), parsed.command, error);
    if (spec == nullptr) {
      error = "unknown option '" + name + "' for " + parsed.command;
      return false;
    }
    if (!spec->takes_value) {
      if (!Apply(spec->option, name, "", parsed, error)) return false;
      continue;
    }
    std::string value = arg.substr(at + 1);
    if (value.empty()) {
      if (i + 1 == args.size()) {
        error = name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    return Apply(spec->option, name, value, parsed, error);
  }
  return true;
}

// Whether `arg`, an option, takes the next argument as its value: a long
// option that takes one and has no "=VALUE", or short letters whose last
// takes one ("-d", "-qd"). Options mean the same for every command that has
// them, so this holds before the command is known.
bool TakesNextArgument(const std::string& arg) {
  if (arg[1] == '-') {
    if (arg.find('=') != std::string::npos) return false;
    for (const OptionSpec& spec : kOptions) {
      if (spec.name == arg) return spec.takes_value;
    }
    return false;
  }
  for (std::size_t at = 1; at < arg.size(); ++at) {
    for (const ShortOption& letter : kShortOptions) {
      if (letter.letter != arg[at]) continue;
      for (const OptionSpec& spec : kOptions) {
        if (spec.name == letter.name && spec.takes_value) return at + 1 == arg.size();
      }
    }
  }
  return false;
}

// Where the command is among `args`: the first argument that is neither an
// option nor an option's value ("xpmconv --json info a.xpm", "xpmconv -d out
// to-png a.xpm"); args.size() when there is none.
std::size_t CommandIndex(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return i + 1 < args.size() ? i + 1 : args.size();
    if (arg.size() < 2 || arg[0] != '-') return i;
    if (TakesNextArgument(arg)) ++i;
  }
  return args.size();
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, Arguments& parsed, std::string& error) {
  // --help and --version may stand anywhere before a "--", as other options
  // do; the first of them is what the run does, and nothing else is read.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      const std::size_t at = CommandIndex(args);
      if (at < args.size()) parsed.command = args[at];
      return true;
    }
    if (arg == "--version" || arg == "-V") {
      parsed.version = true;
      return true;
    }
  }
  const std::size_t at = CommandIndex(args);
  if (at == args.size()) {
    error = "no command given";
    return false;
  }
  parsed.command = args[at];
  // The arguments around the command, in their order; a "--" before the
  // command ends the options there.
  std::vector<std::string> rest(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
  if (!rest.empty() && rest.back() == "--") rest.pop_back();
  rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
  bool options_ended = at > 0 && args[at - 1] == "--";
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& arg = rest[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg[1] != '-') {
      if (!ApplyShort(rest, i, parsed, error)) return false;
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionSpec* spec = Find(name, parsed.command, error);
    if (spec == nullptr) return false;
    std::string value;
    if (equals != std::string::npos) {
      if (!spec->takes_value) {
        error = name + " takes no value";
        return false;
      }
      value = arg.substr(equals + 1);
    } else if (spec->takes_value) {
      if (i + 1 == rest.size()) {
        error = name + " needs a value";
        return false;
      }
      value = rest[++i];
    }
    if (!Apply(spec->option, name, value, parsed, error)) return false;
  }
  if (parsed.colors != 0 && parsed.depth != 0 && parsed.depth != 8) {
    error =
        "--colors makes an 8-bit file; it does not go with --depth " + std::to_string(parsed.depth);
    return false;
  }
  if (parsed.dither && parsed.colors == 0 && parsed.depth != 8) {
    error =
        "--dither spreads the error of a reduction of colors: it goes with --colors N or "
        "--depth 8";
    return false;
  }
  if (parsed.byte_coded && parsed.plain_codec) {
    error =
        "--plain-codec saves more than 256 colors byte-coded already: --byte-coded goes "
        "without it";
    return false;
  }
  if (parsed.byte_coded && (parsed.colors != 0 || parsed.depth == 8)) {
    error = "--byte-coded keeps every color: it does not go with --colors or --depth 8";
    return false;
  }
  if (parsed.parents && !parsed.output_dir) {
    error = "--parents names the outputs of a batch: it goes with -d DIR";
    return false;
  }
  return true;
}

}  // namespace Quillon::Tools
