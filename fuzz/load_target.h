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
// every row and the palette. Each input is loaded twice: without options,
// and with the full-color ones, against the model of the same options.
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
                                            Quillon::Kernel::Codecs::XpmHeaderInfo& header,
                                            Quillon::Kernel::Codecs::XpmOptions options) {
  using namespace Quillon::Kernel::Codecs;
  static constexpr std::uint8_t kComment[] = {'/', '*', ' ', 'X', 'P', 'M', ' ', '*', '/'};
  std::vector<std::uint8_t> text(std::begin(kComment), std::end(kComment));
  text.insert(text.end(), bytes.begin(), bytes.end());
  KernelStream* stream = Quillon::Host::OpenMemoryReader(text);
  XPM_FUZZ_CHECK(stream != nullptr);
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(nullptr);
  const DUMMYDISPATCH dispatch{&redirects};
  const bool probed = XpmProbeHeader(dispatch, stream, header, options) == 1;
  (void)Quillon::Host::StreamClose(stream);
  return probed;
}

// The cause the failure record gives for a load's result.
[[nodiscard]] inline bool CauseFits(std::int32_t result, std::int32_t stop_answer) {
  using Cause = Quillon::Kernel::Codecs::XpmLoadFailureCause;
  const Cause cause = Quillon::Kernel::Codecs::Codec::LastLoadFailure().cause;
  switch (result) {
    case 1:
      return cause == Cause::None;
    case -13:
    case -27:
      return cause == Cause::NoValuesLine;
    case -7:
      return cause == Cause::TooFewColorLines || cause == Cause::DataEnded ||
             cause == Cause::UndefinedCode;
    default:
      return result == stop_answer && cause == Cause::Stopped;
  }
}

// One load of `input` by a codec of `options`, held against the model of the
// same options. `size` picks whether and where the callback stops.
inline void LoadWith(std::span<const std::uint8_t> input, std::size_t size,
                     Quillon::Kernel::Codecs::XpmOptions options) {
  using namespace Quillon::Kernel::Codecs;
  FILEINFO info = kUntouchedInfo;
  const bool described = RequestInfo(input, info, options) == 1;
  XpmHeaderInfo header;
  const bool probed = ProbeAsLoaderSees(input, header, options);
  XPM_FUZZ_CHECK(!described ||
                 (probed && info.Width == header.width && info.Height == header.height &&
                  info.BitsPerPixel == static_cast<std::int32_t>(header.bitsPerPixel)));
  const bool geometry = probed && header.width >= 1 && header.width <= 32767 &&
                        header.height >= 1 && header.height <= 32767;
  const bool palette_mode = probed && header.numColors <= 256;

  MemoryFile file;
  file.bytes.assign(input.begin(), input.end());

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
  const ModelLoad model = ModelXpmLoad(input, check.stop_row, check.stop_answer, options);
  check.model = &model;

  const std::int32_t result = LoadChecked(file, bitmap, info, check, options);
  XPM_FUZZ_CHECK(CauseFits(result, check.stop_answer));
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
      XPM_FUZZ_CHECK(a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue &&
                     a.rgbReserved == b.rgbReserved);
    }
  } else {
    XPM_FUZZ_CHECK(bitmap.pPalette == (model.palette_cleared ? nullptr : &before_load));
  }
  // Rows follow the palette: handed to the bitmap in palette mode, cleared
  // in byte-coded and true-color mode.
  if (check.rows > 0) {
    if (palette_mode) {
      XPM_FUZZ_CHECK(bitmap.pPalette != &before_load && bitmap.pPalette != nullptr &&
                     bitmap.nColors == static_cast<std::int32_t>(header.numColors));
    } else {
      XPM_FUZZ_CHECK(bitmap.pPalette == nullptr);
    }
  }
}

// Without options, and with the full-color ones (in blue, green, red and
// alpha order for every other input).
inline int LoadTarget(const std::uint8_t* data, std::size_t size) {
  using namespace Quillon::Kernel::Codecs;
  const InputCopy input(data, size);
  LoadWith(input.span(), size, XpmOptionsNone);
  LoadWith(input.span(), size,
           XpmOptionsFullColor | (size % 2 == 1 ? XpmOptionChannelsBgra : XpmOptionsNone));
  return 0;
}

}  // namespace Quillon::Fuzz
