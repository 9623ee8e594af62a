// SPDX-License-Identifier: MIT
// xpmconv to-png on a fuzzed XPM file. The first byte picks the options
// (--opaque, --transparent red); the rest is the file. A file that converts
// is loaded through the codec here as well, and the PNG written is decoded
// by libpng on its own: the sizes agree and every pixel is the codec's row
// pixel, with alpha 0 where it is of "None"'s color in a palette image
// (unless --opaque) or of the --transparent color, else its own alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/xpmconv_support.h"
#include "tools/cli/arguments.h"
#include "tools/commands/commands.h"
#include "tools/output/messages.h"

namespace Quillon::Fuzz {

inline int ToPngTarget(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const InputCopy input(data, size);
  const std::span<const std::uint8_t> xpm = input.span().subspan(1);
  constexpr Rgba kRed{255, 0, 0, 255};
  constexpr Rgba kNone{178, 192, 220, 255};
  Quillon::Tools::Arguments args;
  // xpmconv with the codec as a host that asks for nothing gets it, which
  // is what the model below and LoadXpmFile know.
  args.plain_codec = true;
  args.opaque = (data[0] & 1) != 0;
  const bool red_transparent = (data[0] & 2) != 0;
  if (red_transparent) args.transparent.push_back({"red", kRed});

  const MemoryInputFile file(xpm);
  const std::string out = ScratchFolder() + "/out.png";
  int status = 0;
  {
    Quillon::Tools::HeldMessages messages;
    status = Quillon::Tools::ToPngFile(args, file.path(), out);
    messages.Drop();
  }
  const std::optional<std::vector<std::uint8_t>> written = TakeFile(out);
  XPM_FUZZ_CHECK(written.has_value() == (status == 0));
  if (status != 0) return 0;

  const std::unique_ptr<Quillon::Host::Bitmap> loaded = LoadXpmFile(file.path());
  XPM_FUZZ_CHECK(loaded != nullptr);
  const std::optional<DecodedPng> png = DecodePng(*written, std::uint64_t{1} << 22);
  if (std::uint64_t(loaded->Width) * std::uint64_t(loaded->Height) > (std::uint64_t{1} << 22)) {
    return 0;
  }
  XPM_FUZZ_CHECK(png.has_value());
  XPM_FUZZ_CHECK(png->width == static_cast<std::uint32_t>(loaded->Width));
  XPM_FUZZ_CHECK(png->height == static_cast<std::uint32_t>(loaded->Height));
  for (std::int32_t y = 0; y < loaded->Height; ++y) {
    for (std::int32_t x = 0; x < loaded->Width; ++x) {
      Rgba want = PixelAt(*loaded, x, y);
      Rgba color = want;
      color.alpha = 255;
      if ((loaded->BitsPerPixel == 8 && !args.opaque && color == kNone) ||
          (red_transparent && color == kRed)) {
        want.alpha = 0;
      }
      XPM_FUZZ_CHECK(png->at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) ==
                     want);
    }
  }
  return 0;
}

}  // namespace Quillon::Fuzz
