// PNG files for the command-line host, through libpng. Reading normalises any
// PNG libpng accepts to one of two forms: palette indices with the file's own
// palette, or 8-bit RGBA.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/pixel_layout.h"

namespace Quillon::Tools {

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

// Reads a whole PNG file into `image` with channels 1 (palette files) or 4.
// False with a one-line reason in `error`.
[[nodiscard]] bool ReadPng(std::FILE* file, PngImage& image, std::string& error);

// Writes `image` as an 8-bit PNG: indexed for channels 1, else RGB or RGBA.
[[nodiscard]] bool WritePng(std::FILE* file, const PngImage& image, std::string& error);

}  // namespace Quillon::Tools
