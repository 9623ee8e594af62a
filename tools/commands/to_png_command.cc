// SPDX-License-Identifier: MIT
// to-png: the information request, then the load, whose rows go straight
// into the PNG file as the codec delivers them (PngRowTarget): memory stays
// that of a few rows, whatever the image's size.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "quillon-xpm/host/input_file.h"
#include "tools/batch/batch.h"
#include "tools/commands/commands.h"
#include "tools/commands/requests.h"
#include "tools/output/messages.h"
#include "tools/output/output_file.h"
#include "tools/png/png_row_target.h"

namespace Quillon::Tools {
namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

Transparency TransparencyOf(const Arguments& args) {
  Transparency transparency;
  transparency.none = !args.opaque;
  transparency.told_alpha =
      (CodecOptions(args) & Quillon::Kernel::Codecs::XpmOptionToldAlpha) != 0;
  for (const ColorArgument& color : args.transparent) transparency.colors.push_back(color.color);
  return transparency;
}

}  // namespace

int ToPngFile(const Arguments& args, const std::string& in, const std::string& out) {
  const std::string out_name = OutputName(out);  // what messages call OUT
  Quillon::Host::InputFile input;
  std::string error;
  if (!OpenInput(input, in, error)) return Fail(in, error);
  Codec codec(CodecOptions(args));
  InfoAnswer answer = AskInfo(codec, input);
  if (answer.result != 1) return Fail(in, InfoFailure(input, answer.result));
  FILEINFO& info = answer.info;
  const std::string refused = LoadRefusal(input, info, codec.Options());
  if (!refused.empty()) return Fail(in, refused);

  OutputFile output;
  if (!output.Open(out, &input, error)) return Fail(out_name, error);
  FilePtr file(output.OpenStream());
  if (file == nullptr) return Fail(out_name, std::string("cannot write: ") + std::strerror(ENOMEM));
  // A batch's files share the cores with the other files under way.
  const unsigned files_at_once =
      args.output_dir ? static_cast<unsigned>(std::max(1, args.jobs)) : 1u;
  PngRowTarget target(file.get(), info, TransparencyOf(args), files_at_once);
  input.ReleaseReadBytes();  // the load is the last pass through a pipe
  const LoadAnswer loaded = Load(codec, in, input, target, info, PngRowTarget::TakeRow, &target);
  if (target.write_failed()) return Fail(out_name, "cannot write: " + target.error());
  if (!target.error().empty()) return Fail(in, "cannot convert: " + target.error());
  if (loaded.result != 1) return Fail(in, LoadFailure(input, loaded, answer.info, codec.Options()));
  if (!target.Finish()) {
    return Fail(target.write_failed() ? out_name : in,
                (target.write_failed() ? "cannot write: " : "cannot convert: ") + target.error());
  }
  if (std::fclose(file.release()) != 0) {
    return Fail(out_name, std::string("cannot write: ") + std::strerror(errno));
  }
  if (!output.Commit(error)) return Fail(out_name, error);
  if (args.quiet) return kExitOk;
  std::size_t unmet = 0;
  for (std::size_t k = 0; k < args.transparent.size(); ++k) {
    if (target.colors_met()[k]) continue;
    ++unmet;
    Note(in, "no pixel is of the --transparent color '" + args.transparent[k].text + "'");
  }
  // More than one color makes an RGB image RGBA before its first row: with
  // none of them found, the PNG has an alpha channel all the same.
  if (unmet > 1 && unmet == args.transparent.size() && info.BitsPerPixel != 8 &&
      info.BitsPerPixel != 32) {
    Note(out_name, "written as RGBA all the same, every pixel opaque");
  }
  return kExitOk;
}

int ToPngCommand(const Arguments& args) { return ConvertFiles(args, ToPngFile, ".png"); }

}  // namespace Quillon::Tools
