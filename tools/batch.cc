// SPDX-License-Identifier: MIT
// to-png and from-png: each runs its per-file conversion on IN and OUT.
#include "tools/commands.h"

namespace Quillon::Tools {
namespace {

using FileConversion = int (*)(const Arguments&, const std::string&, const std::string&);

int Convert(const Arguments& args, FileConversion convert) {
  return convert(args, args.operands[0], args.operands[1]);
}

}  // namespace

int ToPngCommand(const Arguments& args) { return Convert(args, ToPngFile); }

int FromPngCommand(const Arguments& args) { return Convert(args, FromPngFile); }

}  // namespace Quillon::Tools
