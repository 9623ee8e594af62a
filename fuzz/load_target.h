// SPDX-License-Identifier: MIT
// The load request on arbitrary bytes, through Codec::fltLoad so that the
// guard runs, over a memory stream. The rows go into a bitmap of the depth
// and size the information request reports (capped); when the request
// refuses the file or the bitmap would be too large, the load still runs and
// the callback only checks the rows.
//
// What the loader will see is known beforehand: the header probe, run on the
// input behind an opening comment, reads the same values string as the loader
// (the character reader drops the comment whole), so the range of result
// codes, the number of rows and their length follow from it. And what it must
// give is known too: the plain model of fuzz/model_loader.h gives the result,
// every row and the palette.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/info_target.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "reader/header_probe.h"

namespace Quillon::Fuzz {

// The most a fuzzed header may make the host bitmap allocate.
inline constexpr std::size_t kBitmapCap = std::size_t{16} << 20;

// The callback's own answer when the input asks it to stop: none of the
// codec's codes, so the load's result tells where it came from.
inline constexpr std::int32_t kStopAnswer = 0x5707;

[[nodiscard]] inline bool ProbeAsLoaderSees(std::span<const std::uint8_t> bytes,
                                            Quillon::Kernel::Codecs::XpmHeaderInfo& header) {
  using namespace Quillon::Kernel::Codecs;
  static constexpr std::uint8_t kComment[] = {'/', '*', ' ', 'X', 'P', 'M', ' ', '*', '/'};
  std::vector<std::uint8_t> text(std::begin(kComment), std::end(kComment));
  text.insert(text.end(), bytes.begin(), bytes.end());
  KernelStream* stream = Quillon::Host::OpenMemoryReader(text);
  XPM_FUZZ_CHECK(stream != nullptr);
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(nullptr);
  const DUMMYDISPATCH dispatch{&redirects};
  const bool probed = XpmProbeHeader(dispatch, stream, header) == 1;
  (void)Quillon::Host::StreamClose(stream);
  return probed;
}

inline int LoadTarget(const std::uint8_t* data, std::size_t size) {
  using namespace Quillon::Kernel::Codecs;
  const InputCopy input(data, size);

  FILEINFO info = kUntouchedInfo;
  const bool described = RequestInfo(input.span(), info) == 1;
  XpmHeaderInfo header;
  const bool probed = ProbeAsLoaderSees(input.span(), header);
  XPM_FUZZ_CHECK(!described ||
                 (probed && info.Width == header.width && info.Height == header.height &&
                  info.BitsPerPixel == static_cast<std::int32_t>(header.bitsPerPixel)));
  const bool geometry = probed && header.width >= 1 && header.width <= 32767 &&
                        header.height >= 1 && header.height <= 32767;
  const bool palette_mode = probed && header.numColors <= 256;

  MemoryFile file;
  file.bytes.assign(input.span().begin(), input.span().end());

  Quillon::Host::Bitmap bitmap;
  const bool storing =
      described && bitmap.Allocate(info.BitsPerPixel, info.Width, info.Height, kBitmapCap);
  Quillon::Kernel::RgbQuad before_load{};
  bitmap.pPalette = &before_load;

  RowCheck check;
  if (geometry) {
    check.height = header.height;
    check.row_bytes = static_cast<std::size_t>(header.width) * (header.bitsPerPixel / 8);
    check.colors = palette_mode ? header.numColors : 0;
  }
  check.store = storing ? &bitmap : nullptr;
  if (size % 5 == 4) {
    check.stop_row = static_cast<std::int32_t>(size / 5 % 4);
    check.stop_answer = kStopAnswer;
  }
  const ModelLoad model = ModelXpmLoad(input.span(), check.stop_row, check.stop_answer);
  check.model = &model;

  const std::int32_t result = LoadChecked(file, bitmap, info, check);
  if (!probed) {
    XPM_FUZZ_CHECK(result == -13 || result == -27);
  } else if (!geometry) {
    XPM_FUZZ_CHECK(result == -27);
  } else {
    // -1 cannot happen: every allocation a load makes is small here. -9
    // would be an exception, and nothing in this host throws.
    XPM_FUZZ_CHECK(result == 1 || result == -7 || result == -27 ||
                   (result == kStopAnswer && check.stop_row >= 0));
  }
  switch (result) {
    case 1:
      XPM_FUZZ_CHECK(check.rows == check.height &&
                     (check.stop_row < 0 || check.stop_row >= check.height));
      break;
    case -7:
      XPM_FUZZ_CHECK(check.rows < check.height);
      break;
    case kStopAnswer:
      XPM_FUZZ_CHECK(check.rows == check.stop_row + 1);
      break;
    default:  // refused before any color line was read
      XPM_FUZZ_CHECK(check.rows == 0 && bitmap.pPalette == &before_load);
      break;
  }
  XPM_FUZZ_CHECK(result == model.result &&
                 static_cast<std::size_t>(check.rows) == model.rows.size());
  if (model.palette_set) {
    XPM_FUZZ_CHECK(bitmap.nColors == static_cast<std::int32_t>(model.palette.size()));
    for (std::size_t k = 0; k < model.palette.size(); ++k) {
      const Quillon::Kernel::RgbQuad& a = model.palette[k];
      const Quillon::Kernel::RgbQuad& b = bitmap.pPalette[k];
      XPM_FUZZ_CHECK(a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue);
    }
  } else {
    XPM_FUZZ_CHECK(bitmap.pPalette == (model.palette_cleared ? nullptr : &before_load));
  }
  // Rows follow the palette: handed to the bitmap in palette mode, cleared
  // in byte-coded mode.
  if (check.rows > 0) {
    if (palette_mode) {
      XPM_FUZZ_CHECK(bitmap.pPalette != &before_load && bitmap.pPalette != nullptr &&
                     bitmap.nColors == static_cast<std::int32_t>(header.numColors));
    } else {
      XPM_FUZZ_CHECK(bitmap.pPalette == nullptr);
    }
  }
  return 0;
}

}  // namespace Quillon::Fuzz
