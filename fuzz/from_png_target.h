// SPDX-License-Identifier: MIT
// xpmconv from-png on a fuzzed PNG file. The first byte picks the options
// (--depth, --background, --colors, --dither); the rest is the file. The conversion runs twice,
// from a file and from a pipe: both succeed or both fail, and what they
// write is the same to the byte. A file that converts is decoded by libpng
// on its own and the XPM file is loaded back through the codec: the sizes
// agree, and where the conversion keeps colors (no --background, no
// reduction, no --colors), every pixel is the PNG's: its color, or "None" for a pixel of
// alpha below 128 in an 8-bit file, (178, 192, 221) for an opaque one of the
// color "None" loads as.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fuzz/xpmconv_support.h"
#include "quillon-xpm/codec/codec.h"
#include "tools/cli/arguments.h"
#include "tools/commands/commands.h"
#include "tools/output/messages.h"

namespace Quillon::Fuzz {

namespace from_png_detail {

inline constexpr std::int32_t kDepths[] = {0, 0, 0, 8, 16, 24, 32, 0};
inline constexpr std::int32_t kColors[] = {0, 0, 0, 0, 2, 3, 5, 256};
inline constexpr std::uint64_t kMostPixelsCompared = std::uint64_t{1} << 22;

inline constexpr Rgba kNone{178, 192, 220, 255};
inline constexpr Rgba kMovedNone{178, 192, 221, 255};

// from-png IN OUT with `args`, its messages dropped; the exit status.
inline int Convert(const Quillon::Tools::Arguments& args, const std::string& in,
                   const std::string& out) {
  Quillon::Tools::HeldMessages messages;
  const int status = Quillon::Tools::FromPngFile(args, in, out);
  messages.Drop();
  return status;
}

[[nodiscard]] inline std::size_t DistinctColors(const DecodedPng& png) {
  std::set<std::uint32_t> colors;
  for (const Rgba& c : png.pixels) {
    colors.insert(std::uint32_t{c.red} | std::uint32_t{c.green} << 8 |
                  std::uint32_t{c.blue} << 16 | std::uint32_t{c.alpha} << 24);
    if (colors.size() > 256) break;
  }
  return colors.size();
}

// Pixel `got` of the XPM file loaded back, for pixel `want` of the PNG, at
// `depth` bits per pixel.
inline void CheckPixel(Rgba want, Rgba got, std::int32_t depth) {
  switch (depth) {
    case 8:
      if (want.alpha < 128) {
        XPM_FUZZ_CHECK(got == kNone);
      } else {
        want.alpha = 255;
        XPM_FUZZ_CHECK(got == want || (want == kNone && got == kMovedNone));
      }
      return;
    case 16: {
      const Rgba packed = Quillon::Host::Unpack565(Quillon::Host::Pack565(want));
      XPM_FUZZ_CHECK(got.red == packed.red && got.green == packed.green &&
                     got.blue == packed.blue);
      return;
    }
    case 24:
      XPM_FUZZ_CHECK(got.red == want.red && got.green == want.green && got.blue == want.blue);
      return;
    default:
      XPM_FUZZ_CHECK(got == want);
      return;
  }
}

}  // namespace from_png_detail

inline int FromPngTarget(const std::uint8_t* data, std::size_t size) {
  using namespace from_png_detail;
  if (size == 0) return 0;
  const InputCopy input(data, size);
  const std::span<const std::uint8_t> png = input.span().subspan(1);
  Quillon::Tools::Arguments args;
  // xpmconv with the codec as a host that asks for nothing gets it, which
  // is what the model below and LoadXpmFile know.
  args.plain_codec = true;
  args.depth = kDepths[data[0] & 7];
  if ((data[0] & 8) != 0) args.background = Rgba{255, 255, 255, 255};
  args.colors = kColors[(data[0] >> 4) & 7];
  args.dither = (data[0] & 0x80) != 0;

  const std::string out = ScratchFolder() + "/out.xpm";
  const MemoryInputFile file(png);
  const int by_file = Convert(args, file.path(), out);
  std::optional<DecodedPng> decoded;
  std::unique_ptr<Quillon::Host::Bitmap> loaded;
  if (by_file == 0) {
    decoded = DecodePng(png, kMostPixelsCompared);
    loaded = LoadXpmFile(out);
    XPM_FUZZ_CHECK(loaded != nullptr);
  }
  const std::optional<std::vector<std::uint8_t>> written = TakeFile(out);
  XPM_FUZZ_CHECK(written.has_value() == (by_file == 0));

  PipedInput pipe(png);
  const int by_pipe = Convert(args, pipe.path(), out);
  pipe.Close();
  XPM_FUZZ_CHECK(by_pipe == by_file);
  XPM_FUZZ_CHECK(TakeFile(out) == written);
  if (by_file != 0 || !decoded) return 0;

  XPM_FUZZ_CHECK(static_cast<std::uint32_t>(loaded->Width) == decoded->width);
  XPM_FUZZ_CHECK(static_cast<std::uint32_t>(loaded->Height) == decoded->height);
  const std::int32_t depth = loaded->BitsPerPixel;
  // Colors are kept unless they are put over the background, or reduced to
  // fit 8 bits.
  if (args.background || args.colors != 0 || (depth == 8 && DistinctColors(*decoded) > 256)) {
    return 0;
  }
  for (std::uint32_t y = 0; y < decoded->height; ++y) {
    for (std::uint32_t x = 0; x < decoded->width; ++x) {
      Rgba want = decoded->at(x, y);
      // Below 32 bits only the color is kept.
      if (depth != 32 && depth != 8) want.alpha = 255;
      CheckPixel(want, PixelAt(*loaded, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)),
                 depth);
    }
  }
  return 0;
}

}  // namespace Quillon::Fuzz
