// SPDX-License-Identifier: MIT
// info: the information request on each file, as a host asks before it
// prepares a bitmap.
#include <cstdio>
#include <string>

#include "quillon-xpm/host/input_file.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/requests.h"

namespace Quillon::Tools {

// Asks each operand in turn for its image information through one shared codec, and prints the
// answers on standard output as text or, with --json, one object per line. A file that fails is
// reported and the loop goes on. No later success resets the status, so one failure decides the
// exit code.
int InfoCommand(const Arguments& args) {
  Codec codec;
  int status = kExitOk;
  for (const std::string& path : args.operands) {
    Quillon::Host::InputFile input;
    std::string error;
    if (!input.Open(path, error)) {
      if (args.json)
        std::printf("{\"file\": %s, \"error\": %s}\n", Json(path).c_str(), Json(error).c_str());
      status = Fail(path, error);
      continue;
    }
    const InfoAnswer answer = AskInfo(codec, input);
    if (args.json) {
      std::string line =
          "{\"file\": " + Json(path) + ", \"result\": " + std::to_string(answer.result);
      // Any other result still gets its JSON line, with the code but without this member.
      if (answer.result == 1) line += ", \"fileinfo\": " + Json(answer.info);
      std::printf("%s}\n", line.c_str());
    } else if (answer.result == 1) {
      std::printf("%s: %d x %d, %d bits per pixel, SizeMem %d\n", path.c_str(), answer.info.Width,
                  answer.info.Height, answer.info.BitsPerPixel, answer.info.SizeMem);
    }
    if (answer.result != 1) status = Fail(path, InfoFailure(input, answer.result));
  }
  return status;
}

}  // namespace Quillon::Tools
