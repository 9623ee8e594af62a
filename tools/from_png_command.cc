// SPDX-License-Identifier: MIT
// from-png: a PNG file read twice with libpng, once to learn its colors and
// transparency and once, row by row, for the save through the codec.
#include <cstdio>
#include <cstring>
#include <string>

#include "quillon-xpm/host/input_file.h"
#include "quillon-xpm/host/stream.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/output_file.h"
#include "tools/png_colors.h"
#include "tools/png_rows.h"
#include "tools/png_save.h"
#include "tools/requests.h"
#include "tools/save_plan.h"

namespace Quillon::Tools {
namespace {

// The array name comes from the dispatch record's file name: the output's,
// or the input's when the output is standard output.
std::string ArraySource(const std::string& in, const std::string& out) {
  if (out != "-") return out;
  return in != "-" ? in : std::string();
}

// One reading of the PNG from its first byte: opens `reader` on a new stream
// of `input` and runs `pass` over it. Empty when all went well, else what
// from-png says ("cannot read PNG: file ends early").
template <typename Pass>
std::string ReadPass(const Quillon::Host::InputFile& input, Pass pass) {
  const Quillon::Host::StreamPtr stream(input.NewStream());
  if (stream == nullptr) return ReadFailure(input);  // no descriptor or memory left
  PngRowReader reader;
  const bool read = reader.Open(stream.get(), input) && pass(reader);
  if (!read && input.read_error() != 0) return ReadFailure(input);
  const std::string warnings = reader.warnings();
  if (!read && reader.not_png()) return "not a PNG file";
  if (!read) {
    return "cannot read PNG: " + reader.error() + (warnings.empty() ? "" : " (" + warnings + ")");
  }
  return {};
}

}  // namespace

int FromPngFile(const Arguments& args, const std::string& in, const std::string& out) {
  const std::string out_name = OutputName(out);  // what messages call OUT
  Quillon::Host::InputFile input;
  std::string error;
  if (!OpenInput(input, in, error)) return Fail(in, error);

  ColorSurvey survey;
  std::vector<Rgba> file_palette;
  SavePlan plan;
  plan.rule.background = args.background;
  std::string warnings;
  error = ReadPass(input, [&](PngRowReader& reader) {
    file_palette = reader.palette();
    const bool read = Survey(reader, plan.rule, survey);
    warnings = reader.warnings();
    return read;
  });
  if (!error.empty()) return Fail(in, error);
  if (!warnings.empty()) Fail(in, "libpng warning: " + warnings);

  const SaveRequest request{args.depth, args.colors, args.dither};
  if (!ChoosePlan(survey, file_palette, request, plan, error)) {
    return Fail(in, "cannot convert: " + error);
  }
  if (plan.quantizer != nullptr) {
    std::string reduce_error;
    error = ReadPass(input, [&](PngRowReader& reader) {
      return FillQuantizer(reader, survey, args.colors != 0 ? args.colors : 256, plan,
                           reduce_error);
    });
    // A failed read is told as such, not as what the reduction made of it.
    const std::string unread = ReadFailure(input);
    if (!unread.empty()) return Fail(in, unread);
    if (!reduce_error.empty()) return Fail(in, "cannot convert: " + reduce_error);
    if (!error.empty()) return Fail(in, error);
  }

  OutputFile output;
  if (!output.Open(out, &input, error)) return Fail(out_name, error);
  Codec codec;
  int write_error = 0;
  std::string read_error;
  const std::int32_t result = SavePngRows(codec, ArraySource(in, out), output,
                                          PngSource{input, survey, file_palette, plan},
                                          write_error, read_error);
  if (result != 1 && !read_error.empty()) {
    const std::string unread = ReadFailure(input);
    return Fail(in, unread.empty() ? read_error : unread);
  }
  if (result != 1) {
    return Fail(out_name, "cannot save: " + CodeText(result) +
                         (write_error != 0 ? std::string(": ") + std::strerror(write_error) : ""));
  }
  if (!output.Commit(error)) return Fail(out_name, error);

  if (args.quiet) return kExitOk;
  if (plan.depth != 8) {
    Note(out, "saved at " + std::to_string(plan.depth) +
                  " bits per pixel in the byte-coded form, which other XPM readers do not read; "
                  "an ordinary XPM file holds at most 256 colors (--colors 256 reduces them)");
  }
  if (plan.reduced_for_depth) Note(out, "more than 256 colors, reduced to 256 for --depth 8");
  if (args.dither && plan.quantizer == nullptr) {
    Note(in, "--dither did nothing: the image has few enough colors and is saved exactly");
  }
  if (plan.depth == 8 && survey.moved) {
    Note(out, "opaque pixels of #b2c0dc, the color XPM readers show as transparent (\"None\"), "
              "written as #b2c0dd");
  }
  return kExitOk;
}

}  // namespace Quillon::Tools
