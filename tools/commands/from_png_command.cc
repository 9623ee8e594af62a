// SPDX-License-Identifier: MIT
// from-png: a PNG file read with libpng, once to learn its colors and
// transparency, then row by row for the save through the codec (and before
// it, for --colors, to fill the quantizer). Rows that fit in kKeptRowsBytes
// are decoded once and kept for the readings after the first; larger images
// are read again, each row held against the first reading's, so that a file
// that changes in between is refused, never converted.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "quillon-xpm/host/input_file.h"
#include "quillon-xpm/host/stream.h"
#include "tools/batch/batch.h"
#include "tools/commands/commands.h"
#include "tools/commands/png_save.h"
#include "tools/commands/requests.h"
#include "tools/commands/save_plan.h"
#include "tools/output/messages.h"
#include "tools/output/output_file.h"
#include "tools/png/png_colors.h"
#include "tools/png/png_rows.h"

namespace Quillon::Tools {
namespace {

// The array name comes from the dispatch record's file name: the output's,
// or the input's when the output is standard output.
std::string ArraySource(const std::string& in, const std::string& out) {
  if (out != "-") return out;
  return in != "-" ? in : std::string();
}

// Bytes beyond its image data that a PNG through an input that cannot seek
// may hold when its rows are too many to keep: it is kept whole for the
// readings after the first, so its chunks count against this.
constexpr std::uint64_t kKeptInputSlack = std::uint64_t{16} << 20;
constexpr const char* kKeptInputWhy =
    "the most kept of an input that cannot seek for an image read more than once";

// Bytes beyond its image data that any PNG read through an input that
// cannot seek may hold (its other chunks, which libpng skips or keeps, and
// the framing of its image data), so that an endless stream of chunks is
// refused rather than read for ever.
constexpr std::uint64_t kOtherChunksLimit = std::uint64_t{256} << 20;
constexpr const char* kOtherChunksWhy =
    "its image data and 256 MiB of other chunks, the most xpmconv reads of an input that "
    "cannot seek";

// What from-png says of a reading that failed: a failed read as such, a file
// that changed as such, else "cannot read PNG: file ends early".
std::string ReadingFailure(const Quillon::Host::InputFile& input, const PngRowReader& reader) {
  if (input.read_error() != 0) return ReadFailure(input);
  if (reader.changed()) return reader.error();
  const std::string warnings = reader.warnings();
  if (reader.not_png()) return "not a PNG file";
  return "cannot read PNG: " + reader.error() + (warnings.empty() ? "" : " (" + warnings + ")");
}

// The first reading's reader opened on a new stream of `input` (kept in
// `stream`): its rows kept when they fit, else noted in `ledger` for the
// readings after it. An input that cannot seek lets go of its bytes as they
// are read when this reading is the only one (skipped chunks included), and
// otherwise keeps no more than the image data and kKeptInputSlack. Empty
// when all went well, else what from-png says.
std::string OpenFirst(const Quillon::Host::InputFile& input, Quillon::Host::StreamPtr& stream,
                      PngRowReader& reader, RowLedger& ledger) {
  // Through a pipe, decided from the header (its bytes are kept: this costs
  // no read) before libpng reads on, since it reads every chunk up to the
  // image data as it opens the file. A regular file is read again from the
  // disk, and its reading keeps the rows if they fit.
  bool only = false;
  if (input.streamed()) {
    const std::optional<PngDeclared> declared = PeekPngHeader(input);
    // An interlaced file of more than one band reads the input again.
    only = declared && declared->delivered_bytes() <= kKeptRowsBytes &&
           (!declared->interlaced ||
            4 * std::uint64_t{declared->width} * declared->height <= kBandBytes);
    if (only) {
      input.ReleaseReadBytes();
      reader.LimitRead(declared->image_data_bytes() + kOtherChunksLimit, kOtherChunksWhy);
    } else if (declared) {
      reader.LimitRead(declared->image_data_bytes() + kKeptInputSlack, kKeptInputWhy);
    }
  }
  stream.reset(input.NewStream());
  if (stream == nullptr) return ReadFailure(input);  // no descriptor or memory left
  reader.KeepRowsUpTo(kKeptRowsBytes);
  reader.CheckAgainst(&ledger);
  if (!reader.Open(stream.get(), input)) return ReadingFailure(input, reader);
  // Rows that another reading cannot have again must be kept.
  if (only && !reader.keeps_rows()) return "out of memory";
  return {};
}

// A reading after the first: the kept rows again, or else the file read
// again by `again` on a new stream, each row held against the first
// reading's. Empty when it may go ahead, else what from-png says.
std::string OpenAgain(const Quillon::Host::InputFile& input, PngRowReader& first,
                      RowLedger& ledger, Quillon::Host::StreamPtr& stream, PngRowReader& again,
                      PngRowReader*& reader) {
  if (first.Replay()) {
    reader = &first;
    return {};
  }
  first.Release();
  stream.reset(input.NewStream());
  if (stream == nullptr) return ReadFailure(input);
  again.CheckAgainst(&ledger);
  if (!again.Open(stream.get(), input)) return ReadingFailure(input, again);
  if (!SameHeader(again, first)) return "changed while it was read";
  if (input.streamed()) {
    again.LimitRead(again.image_data_bytes() + kKeptInputSlack, kKeptInputWhy);
  }
  reader = &again;
  return {};
}

}  // namespace

int FromPngFile(const Arguments& args, const std::string& in, const std::string& out) {
  const std::string out_name = OutputName(out);  // what messages call OUT
  Quillon::Host::InputFile input;
  std::string error;
  if (!OpenInput(input, in, error)) return Fail(in, error);

  // The first reading learns the colors and transparency.
  RowLedger ledger;
  Quillon::Host::StreamPtr first_stream;
  PngRowReader first;
  error = OpenFirst(input, first_stream, first, ledger);
  if (!error.empty()) return Fail(in, error);
  ColorSurvey survey;
  const std::vector<Rgba> file_palette = first.palette();
  // The codec's options; the byte-coded form, when asked for, is the save's
  // without the true-color save.
  XpmOptions options = CodecOptions(args);
  if (args.byte_coded || args.depth > 8) {
    options &= ~Quillon::Kernel::Codecs::XpmOptionTrueColorSave;
  }
  SavePlan plan;
  plan.rule.background = args.background;
  plan.rule.threshold = args.alpha_threshold;
  plan.rule.move_none = (options & Quillon::Kernel::Codecs::XpmOptionToldAlpha) == 0;
  if (!Survey(first, plan.rule, survey)) return Fail(in, ReadingFailure(input, first));
  const std::string warnings = first.warnings();
  if (!warnings.empty()) Fail(in, "libpng warning: " + warnings);

  const SaveRequest request{args.depth, args.colors, args.dither,
                            (options & Quillon::Kernel::Codecs::XpmOptionTrueColorSave) != 0};
  if (!ChoosePlan(survey, file_palette, request, plan, error)) {
    return Fail(in, "cannot convert: " + error);
  }
  if (plan.quantizer != nullptr) {
    Quillon::Host::StreamPtr stream;
    PngRowReader again;
    PngRowReader* reader = nullptr;
    error = OpenAgain(input, first, ledger, stream, again, reader);
    if (!error.empty()) return Fail(in, error);
    std::string reduce_error;
    const bool filled = FillQuantizer(*reader, survey, args.colors != 0 ? args.colors : 256, plan,
                                      reduce_error);
    // A failed read is told as such, not as what the reduction made of it.
    if (!filled && (input.read_error() != 0 || reader->changed())) {
      return Fail(in, ReadingFailure(input, *reader));
    }
    if (!filled) return Fail(in, "cannot convert: " + reduce_error);
  }

  OutputFile output;
  if (!output.Open(out, &input, error)) return Fail(out_name, error);
  Codec codec(options);
  int write_error = 0;
  std::string read_error;
  const std::int32_t result =
      SavePngRows(codec, ArraySource(in, out), output,
                  PngSource{input, survey, file_palette, plan, first, ledger}, write_error,
                  read_error);
  if (result != 1 && !read_error.empty()) {
    const std::string unread = ReadFailure(input);
    return Fail(in, unread.empty() ? read_error : unread);
  }
  if (result == kNoMemory || (result != 1 && write_error == ENOMEM)) {
    return Fail(out_name, "cannot save: out of memory");
  }
  if (result != 1) {
    return Fail(out_name, "cannot save: " + CodeText(result) +
                         (write_error != 0 ? std::string(": ") + std::strerror(write_error) : ""));
  }
  if (!output.Commit(error)) return Fail(out_name, error);

  if (args.quiet) return kExitOk;
  if (plan.depth != 8 && !plan.ordinary) {
    Note(out, "saved at " + std::to_string(plan.depth) +
                  " bits per pixel in the byte-coded form, which other XPM readers do not read; " +
                  (args.plain_codec
                       ? "an ordinary XPM file holds at most 256 colors (--colors 256 reduces them)"
                       : "without --byte-coded and --depth it is an ordinary XPM file"));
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

int FromPngCommand(const Arguments& args) { return ConvertFiles(args, FromPngFile, ".xpm"); }

}  // namespace Quillon::Tools
