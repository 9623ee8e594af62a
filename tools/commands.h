// SPDX-License-Identifier: MIT
// xpmconv's commands, one file each; every one returns the exit status.
#pragma once

#include "tools/arguments.h"

namespace Quillon::Tools {

int InfoCommand(const Arguments& args);
int ToPngCommand(const Arguments& args);
int FromPngCommand(const Arguments& args);
int CheckCommand(const Arguments& args);
int DumpCommand(const Arguments& args);

}  // namespace Quillon::Tools
