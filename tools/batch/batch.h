// SPDX-License-Identifier: MIT
// to-png's and from-png's files: one conversion of IN to OUT, or a batch of
// inputs into a folder (-d DIR), one file after another or several at once
// (-j N), with the ending signals waiting while it runs.
#pragma once

#include <string>
#include <string_view>

#include "tools/cli/arguments.h"

namespace Quillon::Tools {

// One conversion of `in` to `out` with the options of `args` (not its
// operands), its failures said on standard error; the exit status.
using FileConversion = int (*)(const Arguments& args, const std::string& in,
                               const std::string& out);

// Converts what `args` names with `convert`: its operands IN and OUT, or with
// -d each operand into the folder, under its name with `extension` (".png",
// ".xpm") in place of its own. The exit status.
[[nodiscard]] int ConvertFiles(const Arguments& args, FileConversion convert,
                               std::string_view extension);

}  // namespace Quillon::Tools
