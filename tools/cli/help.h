// SPDX-License-Identifier: MIT
// xpmconv's help: the whole text (--help, `xpmconv help`, and the manual page
// made from it) or one command's part of it (`xpmconv help COMMAND`).
#pragma once

#include <string>
#include <string_view>

namespace Quillon::Tools {

// The whole help text.
[[nodiscard]] std::string HelpText();

// The help of `command`: its usage lines, what it does, and what all
// commands share. Empty for a name that is no command.
[[nodiscard]] std::string CommandHelp(std::string_view command);

}  // namespace Quillon::Tools
