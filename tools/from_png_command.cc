// SPDX-License-Identifier: MIT
// from-png: a PNG file read with libpng, made into a bitmap, and saved
// through the codec.
#include <cstdio>
#include <cstring>
#include <string>

#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/input_file.h"
#include "quillon-xpm/host/stream.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/output_file.h"
#include "tools/png_bitmap.h"
#include "tools/png_io.h"
#include "tools/requests.h"

namespace Quillon::Tools {
namespace {

// The array name comes from the dispatch record's file name: the output's,
// or the input's when the output is standard output.
std::string ArraySource(const std::string& in, const std::string& out) {
  if (out != "-") return out;
  return in != "-" ? in : std::string();
}

}  // namespace

int FromPngFile(const Arguments& args, const std::string& in, const std::string& out) {
  Quillon::Host::InputFile input;
  std::string error;
  if (!input.Open(in, error)) return Fail(in, error);
  PngImage png;
  {
    const Quillon::Host::StreamPtr stream(input.NewStream());
    std::string warnings;
    const bool read = stream != nullptr && ReadPng(stream.get(), input, png, error, warnings);
    if (stream == nullptr) error = std::strerror(ENOMEM);
    if (!read && input.read_error() != 0) return Fail(in, ReadFailure(input));
    if (!read && !warnings.empty()) error += " (" + warnings + ")";
    if (!read) return Fail(in, "cannot read PNG: " + error);
    if (!warnings.empty()) Fail(in, "libpng warning: " + warnings);
  }
  if (args.background) Composite(png, *args.background);
  Quillon::Host::Bitmap bitmap;
  if (!MakeBitmap(png, args.depth, bitmap, error)) return Fail(in, "cannot convert: " + error);

  OutputFile output;
  if (!output.Open(out, &input, error)) return Fail(out, error);
  Codec codec;
  int write_error = 0;
  const std::int32_t result = Save(codec, ArraySource(in, out), output, bitmap, write_error);
  if (result != 1) {
    return Fail(out, "cannot save: " + CodeText(result) +
                         (write_error != 0 ? std::string(": ") + std::strerror(write_error) : ""));
  }
  if (!output.Commit(error)) return Fail(out, error);
  if (bitmap.BitsPerPixel != 8 && !args.quiet) {
    Note(out, "saved at " + std::to_string(bitmap.BitsPerPixel) +
                  " bits per pixel in the byte-coded form, which other XPM readers do not "
                  "read; an ordinary XPM file needs at most 256 colors (--depth 8, with "
                  "--background '#ffffff' for a transparent image)");
  }
  return kExitOk;
}

}  // namespace Quillon::Tools
