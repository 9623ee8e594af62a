// SPDX-License-Identifier: MIT
// xpmconv's commands, one file each; every one returns the exit status.
#pragma once

#include <string>

#include "tools/cli/arguments.h"

namespace Quillon::Tools {

int InfoCommand(const Arguments& args);
int ToPngCommand(const Arguments& args);
int FromPngCommand(const Arguments& args);
int CheckCommand(const Arguments& args);
int DumpCommand(const Arguments& args);

// One conversion of to-png and from-png: `in` to `out`, with the options of
// `args` (its operands are not used). Failures are reported on standard
// error; the exit status. The commands run them, one or a batch (ConvertFiles).
int ToPngFile(const Arguments& args, const std::string& in, const std::string& out);
int FromPngFile(const Arguments& args, const std::string& in, const std::string& out);

}  // namespace Quillon::Tools
