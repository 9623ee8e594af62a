// SPDX-License-Identifier: MIT
// dump: exactly what the codec delivers for one file, as one JSON object:
// the information request's answer, the palette the load handed over, and
// every row callback with its number, flags and bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "quillon-xpm/host/input_file.h"
#include "quillon-xpm/host/row_io.h"
#include "tools/commands/commands.h"
#include "tools/commands/requests.h"
#include "tools/output/messages.h"

namespace Quillon::Tools {
namespace {

using Quillon::Kernel::RgbQuad;

// Keeps the palette exactly as Q_SetBitmapNewPalette handed it over.
class PaletteRecorder final : public Quillon::Kernel::BitmapHandle {
 public:
  bool received = false;
  std::vector<RgbQuad> palette;

 protected:
  std::int32_t ReplacePalette(const RgbQuad* entries, std::int32_t count) override {
    received = true;
    if (entries != nullptr && count > 0) palette.assign(entries, entries + count);
    nColors = static_cast<std::int32_t>(palette.size());
    return 1;
  }
};

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

}  // namespace

int DumpCommand(const Arguments& args) {
  const std::string& path = args.operands[0];
  Quillon::Host::InputFile input;
  std::string error;
  if (!OpenInput(input, path, error)) return Fail(path, error);
  Codec codec(CodecOptions(args));
  const InfoAnswer answer = AskInfo(codec, input);
  // The row length comes from the information request; without its answer
  // the rows are listed without their bytes.
  const bool geometry = answer.result == 1 && answer.info.Width > 0 && answer.info.BitsPerPixel > 0;
  Quillon::Host::RowRecorder recorder;
  if (geometry) {
    recorder.row_bytes = static_cast<std::size_t>(answer.info.Width) *
                         Quillon::Host::BytesPerPixel(answer.info.BitsPerPixel);
  }
  PaletteRecorder bitmap;
  FILEINFO info = answer.info;
  input.ReleaseReadBytes();  // the load is the last pass through a pipe
  const LoadAnswer loaded =
      Load(codec, path, input, bitmap, info, Quillon::Host::RecordRow, &recorder);
  const std::int32_t result = loaded.result;

  std::printf("{\"info\": {\"result\": %d", answer.result);
  if (answer.result == 1) std::printf(", \"fileinfo\": %s", Json(answer.info).c_str());
  std::printf("},\n \"load\": {\"result\": %d, \"palette\": ", result);
  if (!bitmap.received) {
    std::printf("null");
  } else {
    std::string entries;
    for (const RgbQuad& c : bitmap.palette) {
      if (!entries.empty()) entries += ", ";
      // Appended piece by piece: "[" + std::string gives GCC 12 a false
      // -Wrestrict warning at -O3.
      entries += '[';
      entries += std::to_string(c.rgbRed);
      entries += ", ";
      entries += std::to_string(c.rgbGreen);
      entries += ", ";
      entries += std::to_string(c.rgbBlue);
      entries += ']';
    }
    std::printf("[%s]", entries.c_str());
  }
  std::printf(",\n  \"rows\": [");
  for (std::size_t i = 0; i < recorder.rows.size(); ++i) {
    const Quillon::Host::RecordedRow& row = recorder.rows[i];
    std::printf("%s\n   {\"row\": %d, \"flags\": %u, \"hex\": %s}", i == 0 ? "" : ",", row.row,
                row.flags, geometry ? Json(Hex(row.bytes)).c_str() : "null");
  }
  std::printf("%s]}}\n", recorder.rows.empty() ? "" : "\n  ");

  if (result != 1) return Fail(path, LoadFailure(input, loaded, answer.info, codec.Options()));
  if (answer.result != 1) return Fail(path, InfoFailure(input, answer.result));
  return kExitOk;
}

}  // namespace Quillon::Tools
