// SPDX-License-Identifier: MIT
// PNG files read for the command-line host, through libpng, which normalises
// any PNG it accepts to one of two forms: palette indices with the file's own
// palette, or 8-bit RGBA. (They are written by png_writer.h.)
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quillon-xpm/host/input_file.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "quillon-xpm/host/stream.h"

namespace Quillon::Tools {

using Quillon::Host::KernelStream;
using Quillon::Host::Rgba;

struct PngImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // 1: one palette index per pixel; 3: red, green, blue; 4: red, green, blue, alpha.
  std::int32_t channels = 4;
  std::vector<Rgba> palette;         // channels 1 only; alpha from the file's tRNS chunk
  std::vector<std::uint8_t> pixels;  // rows top to bottom, width * channels bytes each

  [[nodiscard]] const std::uint8_t* Row(std::int32_t y) const noexcept {
    return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) *
                               static_cast<std::size_t>(channels);
  }
};

// Refused on reading: more pixels than this, or a side above 32767 (what an
// XPM file can hold).
inline constexpr std::uint64_t kMaxPngPixels = std::uint64_t{1} << 28;

// Deflate expands data at most about 1032 times; image data beyond this many
// times the input's size cannot be in the input, and is refused before any
// memory is set aside for it.
inline constexpr std::uint64_t kMaxExpansion = 1100;

// Reads a whole PNG file from `stream`, a stream of `input`, into `image`,
// with channels 1 (palette files) or 4; 16-bit channels are reduced to 8
// bits. False with a one-line reason in `error`. libpng's warnings, if any,
// are in `warnings`, "; " between them.
[[nodiscard]] bool ReadPng(KernelStream* stream, const Quillon::Host::InputFile& input,
                           PngImage& image, std::string& error, std::string& warnings);

}  // namespace Quillon::Tools
