// SPDX-License-Identifier: MIT
// Block reads against one Read a byte: the information request and the load
// of arbitrary bytes, once by a codec with XpmOptionBlockReads and once
// without, must give the same answer, result, rows, palette and failure
// record. The input's first byte picks the host: bit 0 the full-color
// options (bit 1 in blue, green, red, alpha order), bit 2 a stream that
// cannot seek, bits 3 to 7 the most bytes its Read serves a call (0: any
// count); the rest is the file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/load_target.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/scripted_stream.h"

namespace Quillon::Fuzz {

// What a host sees of one request pair.
struct BlockReadsRun {
  std::int32_t info_result = 0;
  FILEINFO info = kUntouchedInfo;
  std::int32_t load_result = 0;
  std::vector<std::uint64_t> rows;  // per row: its number, flags and a hash of its bytes
  std::vector<Quillon::Kernel::RgbQuad> palette;
  bool palette_cleared = false;
  Quillon::Kernel::Codecs::XpmLoadFailure failure;
  int closes = 0;
};

struct RowDigests {
  std::size_t row_bytes = 0;
  std::vector<std::uint64_t>* rows = nullptr;
};

// FNV-1a over the row's bytes, its number and its flags.
inline std::int32_t DigestRow(FILEINFO*, BitmapHandle*, std::uint8_t* row, std::uint32_t flags,
                              std::int32_t number, std::int32_t, void* user) {
  const auto& digests = *static_cast<RowDigests*>(user);
  std::uint64_t hash = 1469598103934665603u;
  const auto mix = [&](std::uint64_t byte) { hash = (hash ^ byte) * 1099511628211u; };
  for (std::size_t i = 0; i < digests.row_bytes; ++i) mix(row[i]);
  mix(flags);
  mix(static_cast<std::uint32_t>(number));
  digests.rows->push_back(hash);
  return 1;
}

// Records the palette it is handed.
class PaletteRecorder final : public BitmapHandle {
 public:
  std::vector<Quillon::Kernel::RgbQuad>* palette = nullptr;

 protected:
  std::int32_t ReplacePalette(const Quillon::Kernel::RgbQuad* first, std::int32_t count) override {
    palette->assign(first, first + count);
    nColors = count;
    return 1;
  }
};

inline BlockReadsRun RunBothRequests(const Quillon::Host::StreamScript& host,
                                     std::size_t row_bytes,
                                     Quillon::Kernel::Codecs::XpmOptions options) {
  using namespace Quillon::Kernel::Codecs;
  BlockReadsRun run;
  Codec codec(options);
  {
    Quillon::Host::StreamScript script = host;
    const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
    KernelStream* stream = Quillon::Host::OpenScripted(&script);
    XPM_FUZZ_CHECK(stream != nullptr);
    INFODISPATCH record = Quillon::Host::MakeInfoRecord(&run.info, stream, &redirects);
    run.info_result = codec.fltInfo(&record);
    XPM_FUZZ_CHECK(script.closes == 0);
    (void)redirects.Close(stream);
  }
  Quillon::Host::StreamScript script = host;
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
  RowDigests digests{row_bytes, &run.rows};
  PaletteRecorder bitmap;
  bitmap.palette = &run.palette;
  Quillon::Kernel::RgbQuad before_load{};
  bitmap.pPalette = &before_load;
  FILEINFO info;
  LOADDISPATCH record =
      Quillon::Host::MakeLoadRecord(L"fuzz.xpm", &redirects, &bitmap, &info, DigestRow, &digests);
  run.load_result = codec.fltLoad(&record);
  run.failure = Codec::LastLoadFailure();
  run.palette_cleared = bitmap.pPalette == nullptr;
  run.closes = script.closes;
  return run;
}

inline int BlockReadsTarget(const std::uint8_t* data, std::size_t size) {
  using namespace Quillon::Kernel::Codecs;
  if (size == 0) return 0;
  const InputCopy input(data + 1, size - 1);
  const std::uint8_t pick = data[0];
  XpmOptions options = XpmOptionsNone;
  if ((pick & 1) != 0) {
    options = XpmOptionsFullColor | ((pick & 2) != 0 ? XpmOptionChannelsBgra : XpmOptionsNone);
  }
  Quillon::Host::StreamScript host;
  host.data.assign(input.span().begin(), input.span().end());
  host.refuse_seek = (pick & 4) != 0;
  const std::size_t piece = pick >> 3;
  if (piece != 0) host.read_piece = piece;

  // The rows' length, as the loader reads the values line.
  XpmHeaderInfo header;
  std::size_t row_bytes = 0;
  if (ProbeAsLoaderSees(input.span(), header, options)) {
    row_bytes = static_cast<std::size_t>(header.width) * (header.bitsPerPixel / 8);
  }
  const BlockReadsRun bytes = RunBothRequests(host, row_bytes, options);
  const BlockReadsRun blocks = RunBothRequests(host, row_bytes, options | XpmOptionBlockReads);

  XPM_FUZZ_CHECK(bytes.info_result == blocks.info_result);
  const FILEINFO& a = bytes.info;
  const FILEINFO& b = blocks.info;
  XPM_FUZZ_CHECK(a.Format == b.Format && a.Width == b.Width && a.Height == b.Height &&
                 a.BitsPerPixel == b.BitsPerPixel && a.Order == b.Order &&
                 a.ViewPerspective == b.ViewPerspective && a.SizeMem == b.SizeMem);
  XPM_FUZZ_CHECK(bytes.load_result == blocks.load_result);
  XPM_FUZZ_CHECK(bytes.rows == blocks.rows);
  XPM_FUZZ_CHECK(bytes.palette.size() == blocks.palette.size());
  for (std::size_t k = 0; k < bytes.palette.size(); ++k) {
    const Quillon::Kernel::RgbQuad& p = bytes.palette[k];
    const Quillon::Kernel::RgbQuad& q = blocks.palette[k];
    XPM_FUZZ_CHECK(p.rgbRed == q.rgbRed && p.rgbGreen == q.rgbGreen && p.rgbBlue == q.rgbBlue &&
                   p.rgbReserved == q.rgbReserved);
  }
  XPM_FUZZ_CHECK(bytes.palette_cleared == blocks.palette_cleared);
  const XpmLoadFailure& f = bytes.failure;
  const XpmLoadFailure& g = blocks.failure;
  XPM_FUZZ_CHECK(f.cause == g.cause && f.row == g.row && f.pixel == g.pixel &&
                 f.colorLine == g.colorLine && f.colorLines == g.colorLines &&
                 f.codeLength == g.codeLength && std::equal(f.code, f.code + 8, g.code));
  XPM_FUZZ_CHECK(bytes.closes == 1 && blocks.closes == 1);
  return 0;
}

}  // namespace Quillon::Fuzz
