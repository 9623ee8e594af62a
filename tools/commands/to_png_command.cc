// SPDX-License-Identifier: MIT
// to-png: the information request, then the load, whose rows go straight
// into the PNG file as the codec delivers them (PngRowTarget): memory stays
// that of a few rows, whatever the image's size. An ordinary true-color file
// with a "None" line is RGB when no pixel is "None": its rows are held until
// one is, and when they reach kHeldRowsMax undecided, a file is read a first
// time to learn it, and loaded again.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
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

// A load's target that finds out whether some pixel of a 32-bit load is not
// opaque, and stops at the first.
class AlphaScan final : public Quillon::Kernel::BitmapHandle {
 public:
  explicit AlphaScan(const FILEINFO& info) {
    BitsPerPixel = info.BitsPerPixel;
    Width = info.Width;
    Height = info.Height;
  }

  static std::int32_t TakeRow(FILEINFO*, Quillon::Kernel::BitmapHandle*, std::uint8_t* pRow,
                              std::uint32_t, std::int32_t, std::int32_t, void* pUserData) {
    auto* scan = static_cast<AlphaScan*>(pUserData);
    if (!HasClearPixel(pRow, scan->Width)) return 1;
    scan->found_ = true;
    return kFound;
  }

  [[nodiscard]] bool found() const noexcept { return found_; }

 protected:
  std::int32_t ReplacePalette(const Quillon::Kernel::RgbQuad*, std::int32_t) override { return 0; }

 private:
  static constexpr std::int32_t kFound = -1000;  // what the load then answers
  bool found_ = false;
};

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
  Transparency transparency = TransparencyOf(args);
  const std::optional<DeclaredValues> declared = Declared(input);
  transparency.ordinary = info.BitsPerPixel == 32 && declared &&
                          FormOf(*declared, codec.Options()) == LoadForm::kTrueColor;
  // A pipe is not read twice.
  transparency.restart = !input.streamed();
  auto target = std::make_unique<PngRowTarget>(file.get(), info, transparency, files_at_once);
  input.ReleaseReadBytes();  // the load is the last pass through a pipe
  LoadAnswer loaded = Load(codec, in, input, *target, info, PngRowTarget::TakeRow, target.get());
  if (target->undecided()) {
    AlphaScan scan(info);
    const LoadAnswer first = Load(codec, in, input, scan, info, AlphaScan::TakeRow, &scan);
    if (!scan.found() && first.result != 1) {
      return Fail(in, LoadFailure(input, first, answer.info, codec.Options()));
    }
    transparency.none_found = scan.found();
    target.reset();
    target = std::make_unique<PngRowTarget>(file.get(), info, transparency, files_at_once);
    loaded = Load(codec, in, input, *target, info, PngRowTarget::TakeRow, target.get());
  }
  if (target->write_failed()) return Fail(out_name, "cannot write: " + target->error());
  if (!target->error().empty()) return Fail(in, "cannot convert: " + target->error());
  if (loaded.result != 1) return Fail(in, LoadFailure(input, loaded, answer.info, codec.Options()));
  if (!target->Finish()) {
    return Fail(target->write_failed() ? out_name : in,
                (target->write_failed() ? "cannot write: " : "cannot convert: ") +
                    target->error());
  }
  if (std::fclose(file.release()) != 0) {
    return Fail(out_name, std::string("cannot write: ") + std::strerror(errno));
  }
  if (!output.Commit(error)) return Fail(out_name, error);
  if (args.quiet) return kExitOk;
  std::size_t unmet = 0;
  for (std::size_t k = 0; k < args.transparent.size(); ++k) {
    if (target->colors_met()[k]) continue;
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
