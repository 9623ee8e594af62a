// SPDX-License-Identifier: MIT
// xpmconv: the example host. It embeds the XPM codec the way any host does:
// each input is opened once through the reference host, the Codec answers the
// information request on a stream over it, loads through the row callback
// (to-png into a bitmap handle that writes each row into the PNG file), and
// saves through save delegates that hand it a row at a time (from-png).
// PNG files are read with libpng and written by png/png_writer.cc.
//
// This file reads the command line (cli/) and runs the command (commands/,
// batches in batch/); what a run writes goes through output/.

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "tools/cli/arguments.h"
#include "tools/cli/help.h"
#include "tools/commands/commands.h"
#include "tools/output/messages.h"
#include "tools/output/standard_streams.h"

namespace {

using namespace Quillon::Tools;

int HelpCommand(const Arguments& args) {
  if (args.operands.empty()) {
    std::fputs(HelpText().c_str(), stdout);
    return kExitOk;
  }
  const std::string text = CommandHelp(args.operands[0]);
  if (text.empty()) return UsageError("unknown command '" + args.operands[0] + "'");
  std::fputs(text.c_str(), stdout);
  return kExitOk;
}

struct CommandSpec {
  const char* name;
  std::size_t min_operands;
  std::size_t max_operands;  // 0: any number
  const char* operands_wanted;
  int (*run)(const Arguments&);
  bool batch = false;  // takes -d DIR and then one or more inputs
};

constexpr CommandSpec kCommands[] = {
    {"info", 1, 0, "info needs at least one FILE", InfoCommand},
    {"check", 1, 0, "check needs at least one FILE", CheckCommand},
    {"dump", 1, 1, "dump takes one FILE", DumpCommand},
    {"to-png", 2, 2, "to-png takes an input and an output file, or -d DIR and inputs", ToPngCommand,
     true},
    {"from-png", 2, 2, "from-png takes an input and an output file, or -d DIR and inputs",
     FromPngCommand, true},
    {"help", 0, 1, "help takes at most one COMMAND", HelpCommand},
};

int Run(const std::vector<std::string>& argv) {
  Arguments args;
  std::string error;
  const bool parsed = ParseArguments(argv, args, error);
  if (args.help) {
    // "xpmconv to-png --help" is that command's help.
    const std::string text = args.command.empty() ? std::string() : CommandHelp(args.command);
    std::fputs(text.empty() ? HelpText().c_str() : text.c_str(), stdout);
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
  if (!args.command.empty() && command == nullptr) {
    return UsageError("unknown command '" + args.command + "'");
  }
  if (!parsed) return UsageError(error);
  const std::size_t count = args.operands.size();
  if (command->batch && args.output_dir) {
    if (count == 0) return UsageError(args.command + " -d DIR needs at least one input");
  } else if (count < command->min_operands ||
             (command->max_operands != 0 && count > command->max_operands)) {
    return UsageError(command->operands_wanted);
  }
  for (const std::string& operand : args.operands) {
    if (operand.empty()) return UsageError("an empty file name ('') names no file");
  }
  // Checked before any input is read: image data is no use on a terminal.
  if (command->batch && !args.output_dir && args.operands[1] == "-" &&
      StandardOutputIsTerminal()) {
    return Fail("standard output", std::string("refusing to write ") +
                                       (args.command == "to-png" ? "PNG" : "XPM") +
                                       " data to a terminal");
  }
  return command->run(args);
}

}  // namespace

int main(int argc, char** argv) {
  SetUpStandardStreams();
  int status = kExitFailed;
  try {
    status = Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::fputs("xpmconv: out of memory\n", stderr);
  }
  return FinishStandardOutput(status);
}
