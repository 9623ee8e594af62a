// SPDX-License-Identifier: MIT
// check: for each file, the information request and then the load, as
// to-png makes them, without keeping the pixels; the first failure is
// reported on standard output.
#include <cstdio>
#include <string>

#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/input_file.h"
#include "tools/commands/commands.h"
#include "tools/commands/requests.h"
#include "tools/output/messages.h"

namespace Quillon::Tools {
namespace {

std::int32_t DiscardRow(FILEINFO*, Quillon::Kernel::BitmapHandle*, std::uint8_t*, std::uint32_t,
                        std::int32_t, std::int32_t, void*) {
  return 1;
}

// Empty when the file loads, else what failed first.
std::string Checked(Codec& codec, const std::string& path) {
  Quillon::Host::InputFile input;
  std::string error;
  if (!OpenInput(input, path, error)) return error;
  InfoAnswer answer = AskInfo(codec, input);
  if (answer.result != 1) return InfoFailure(input, answer.result);
  const std::string refused = LoadRefusal(input, answer.info, codec.Options());
  if (!refused.empty()) return refused;
  Quillon::Host::Bitmap bitmap;
  FILEINFO info = answer.info;
  input.ReleaseReadBytes();  // the load is the last pass through a pipe
  const LoadAnswer loaded = Load(codec, path, input, bitmap, info, DiscardRow, nullptr);
  return loaded.result == 1 ? std::string()
                            : LoadFailure(input, loaded, answer.info, codec.Options());
}

}  // namespace

int CheckCommand(const Arguments& args) {
  Codec codec(CodecOptions(args));
  int status = kExitOk;
  for (const std::string& path : args.operands) {
    const std::string failure = Checked(codec, path);
    std::printf("%s: %s\n", path.c_str(), failure.empty() ? "ok" : failure.c_str());
    if (!failure.empty()) status = kExitFailed;
  }
  return status;
}

}  // namespace Quillon::Tools
