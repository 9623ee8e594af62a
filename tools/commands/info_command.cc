// SPDX-License-Identifier: MIT
// info: the information request on each file, as a host asks before it
// prepares a bitmap, with the colors and characters per pixel its values
// string declares.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "quillon-xpm/host/input_file.h"
#include "tools/commands/commands.h"
#include "tools/commands/requests.h"
#include "tools/output/messages.h"

namespace Quillon::Tools {
namespace {

// "1 color", "6 colors".
std::string Counted(std::uint64_t count, const char* noun) {
  // Only a count of 1 drops the "s", so zero reads "0 colors"; the noun must be one whose plural
  // just adds "s".
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

// One codec, with the options from the command line, serves every operand. A file that fails does
// not stop the ones after it, and a later success never resets the status, so the last failure's
// status is returned.
int InfoCommand(const Arguments& args) {
  Codec codec(CodecOptions(args));
  int status = kExitOk;
  for (const std::string& path : args.operands) {
    Quillon::Host::InputFile input;
    std::string error;
    if (!OpenInput(input, path, error)) {
      // With JSON output a file that cannot be opened still gets its own object, besides the
      // report through Fail.
      if (args.json)
        std::printf("{\"file\": %s, \"error\": %s}\n", Json(path).c_str(), Json(error).c_str());
      status = Fail(path, error);
      continue;
    }
    const InfoAnswer answer = AskInfo(codec, input);
    // The values string is looked at only after a successful request, and may still yield nothing.
    // The defaults in `values` merely stand in then: each use below first tests `declared`.
    const std::optional<DeclaredValues> declared =
        answer.result == 1 ? Declared(input) : std::nullopt;
    const DeclaredValues values = declared.value_or(DeclaredValues{});
    if (args.json) {
      // The object stays open while optional members are appended; the printf below adds the
      // closing brace. A failed request leaves just "file" and "result".
      std::string line =
          "{\"file\": " + Json(path) + ", \"result\": " + std::to_string(answer.result);
      if (answer.result == 1) line += ", \"fileinfo\": " + Json(answer.info);
      if (declared) {
        line += ", \"values\": {\"colors\": " + std::to_string(values.colors) +
                ", \"chars_per_pixel\": " + std::to_string(values.chars_per_pixel) + "}";
      }
      std::printf("%s}\n", line.c_str());
    } else if (answer.result == 1 && args.plain_codec) {
      std::string counts;
      if (declared) {
        counts = Counted(values.colors, "color") + ", " + Counted(values.chars_per_pixel, "char") +
                 " per pixel, ";
      }
      std::printf("%s: %d x %d, %s%d bits per pixel, SizeMem %d\n", path.c_str(), answer.info.Width,
                  answer.info.Height, counts.c_str(), answer.info.BitsPerPixel,
                  answer.info.SizeMem);
    } else if (answer.result == 1) {
      // The form the load takes: the byte-coded form's color count is its
      // depth, not a number of colors.
      const bool byte_coded = answer.info.BitsPerPixel != 8 && declared &&
                              FormOf(values, codec.Options()) == LoadForm::kByteCoded;
      std::string form;
      if (byte_coded) {
        form = std::to_string(answer.info.BitsPerPixel) + " bits per pixel, byte-coded";
      } else {
        if (declared) {
          form = Counted(values.colors, "color") + ", " +
                 Counted(values.chars_per_pixel, "char") + " per pixel, ";
        }
        // Appended, not assigned, since the counts may be absent. Six colors at one character each
        // and 8 bits give "6 colors, 1 char per pixel, 8 bits per pixel, palette".
        form += std::to_string(answer.info.BitsPerPixel) + " bits per pixel, " +
                (answer.info.BitsPerPixel == 8 ? "palette" : "true color");
      }
      std::printf("%s: %d x %d, %s, SizeMem %d\n", path.c_str(), answer.info.Width,
                  answer.info.Height, form.c_str(), answer.info.SizeMem);
    }
    // Reached in every output mode: without JSON, this is all that is said of a failed request.
    if (answer.result != 1) status = Fail(path, InfoFailure(input, answer.result));
  }
  return status;
}

}  // namespace Quillon::Tools
