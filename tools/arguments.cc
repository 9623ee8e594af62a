// SPDX-License-Identifier: MIT
#include "tools/arguments.h"

#include <string_view>

namespace Quillon::Tools {
namespace {

enum class Option { kJson, kDepth, kBackground, kTransparent };

// An option belongs to one command: the same name given to another command is unknown.
struct OptionSpec {
  std::string_view name;
  std::string_view command;
  Option option;
  bool takes_value;
};

// A new option needs a row here, a value in Option and a case in Apply.
constexpr OptionSpec kOptions[] = {
    {"--json", "info", Option::kJson, false},
    {"--depth", "from-png", Option::kDepth, true},
    {"--background", "from-png", Option::kBackground, true},
    {"--transparent", "to-png", Option::kTransparent, true},
};

// The value of one hex digit, in capitals or not, or -1, which the caller must test before using
// it.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#RRGGBB".
std::optional<Quillon::Host::Rgba> ParseColor(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint8_t channels[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    // Channel i sits at characters 1 + 2 * i and 2 + 2 * i; "b2" gives 11 * 16 + 2 = 178.
    const int high = HexDigit(text[1 + 2 * i]);
    const int low = HexDigit(text[2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Quillon::Host::Rgba{channels[0], channels[1], channels[2], 255};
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
      // Compared as text, so "08" or "+8" matches nothing and depth stays 0, the mark of a refused
      // value.
      for (const std::int32_t bits : {8, 16, 24, 32}) {
        if (value == std::to_string(bits)) parsed.depth = bits;
      }
      if (parsed.depth == 0) error = "--depth takes 8, 16, 24 or 32, not '" + value + "'";
      return parsed.depth != 0;
    case Option::kBackground:
    case Option::kTransparent: {
      const std::optional<Quillon::Host::Rgba> color = ParseColor(value);
      if (!color) {
        error = name + " takes a color as #RRGGBB, not '" + value + "'";
        return false;
      }
      (option == Option::kBackground ? parsed.background : parsed.transparent) = color;
      return true;
    }
  }
  return false;
}

}  // namespace

// Fills `parsed` as it goes, so after false it may be partly filled. Neither the command's name
// nor the number of operands is checked here.
bool ParseArguments(const std::vector<std::string>& args, Arguments& parsed, std::string& error) {
  // Help is looked for first, so it wins over any mistake elsewhere on the line; the search ends
  // at "--", after which the same word can be an operand.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      return true;
    }
  }
  if (args.empty()) {
    error = "no command given";
    return false;
  }
  if (args[0] == "--version") {
    parsed.version = true;
    return true;
  }
  parsed.command = args[0];
  bool options_ended = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" or an empty argument is an operand, not an option.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const std::size_t equals = arg.find('=');
    // Without '=', `equals` is npos and substr takes the whole argument.
    const std::string name = arg.substr(0, equals);
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& candidate : kOptions) {
      if (candidate.name == name && candidate.command == parsed.command) spec = &candidate;
    }
    if (spec == nullptr) {
      error = "unknown option '" + name + "' for " + parsed.command;
      return false;
    }
    std::string value;
    if (equals != std::string::npos) {
      if (!spec->takes_value) {
        error = name + " takes no value";
        return false;
      }
      value = arg.substr(equals + 1);
    } else if (spec->takes_value) {
      if (i + 1 == args.size()) {
        error = name + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, even with a leading '-', and the
      // increment keeps the loop from reading it again.
      value = args[++i];
    }
    if (!Apply(spec->option, name, value, parsed, error)) return false;
  }
  return true;
}

}  // namespace Quillon::Tools
