// SPDX-License-Identifier: MIT
#include "tools/png_bitmap.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace Quillon::Tools {
namespace {

using Quillon::Host::Bitmap;
using Quillon::Host::Rgba;
using Quillon::Kernel::RgbQuad;

// Turns a decoded PNG into a host bitmap, either 8 bits with a palette or true color, and can
// first blend the image over a background. MakeBitmap looks for transparency, gathers the colors
// of an opaque RGBA image if 8 bits are possible, and from both picks or checks the depth before
// it allocates and copies. Composite leaves each alpha at 255, so a translucent image must go
// through it first to fit a depth other than 32. Palette indices are looked up unchecked and must
// already lie within the palette.
Rgba PixelColor(const PngImage& png, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p =
      png.Row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(png.channels);
  if (png.channels == 1) return png.palette[*p];
  return Rgba{p[0], p[1], p[2], p[3]};
}

// Red lands in the low byte: 1, 2, 3 gives 0x030201. Alpha is left out, so colors differing only
// there share a key; IndexColors is run on opaque images only.
[[nodiscard]] std::uint32_t Packed(Rgba c) noexcept {
  return std::uint32_t{c.red} | std::uint32_t{c.green} << 8 | std::uint32_t{c.blue} << 16;
}

// The colors of an opaque RGBA image in order of appearance, with each pixel's
// index, when there are at most 256 of them.
struct Indexed {
  bool fits = true;
  std::vector<RgbQuad> palette;
  std::vector<std::uint8_t> indices;
};

Indexed IndexColors(const PngImage& png) {
  Indexed indexed;
  std::unordered_map<std::uint32_t, std::uint8_t> index_of;
  for (std::int32_t y = 0; y < png.height && indexed.fits; ++y) {
    for (std::int32_t x = 0; x < png.width; ++x) {
      const Rgba c = PixelColor(png, x, y);
      const auto [it, added] =
          index_of.try_emplace(Packed(c), static_cast<std::uint8_t>(index_of.size()));
      // The 257th color's index has wrapped to 0 in the cast above, so the scan must stop before
      // that index is stored.
      if (added && index_of.size() > 256) {
        indexed.fits = false;
        break;
      }
      if (added) indexed.palette.push_back(RgbQuad{c.red, c.green, c.blue, 0});
      indexed.indices.push_back(it->second);
    }
  }
  return indexed;
}

bool HasAlpha(const PngImage& png) {
  for (std::int32_t y = 0; y < png.height; ++y) {
    for (std::int32_t x = 0; x < png.width; ++x) {
      if (PixelColor(png, x, y).alpha != 255) return true;
    }
  }
  return false;
}

}  // namespace

bool MakeBitmap(const PngImage& png, std::int32_t depth, Bitmap& bitmap, std::string& error) {
  const bool alpha = HasAlpha(png);
  const bool indexed_png = png.channels == 1;
  Indexed indexed;
  // When this is skipped, fits keeps its default of true with no indices gathered, so the alpha
  // test must come before the 8-bit copy.
  if (!indexed_png && !alpha && (depth == 0 || depth == 8)) indexed = IndexColors(png);
  if (depth == 0) depth = alpha ? 32 : (indexed_png || indexed.fits) ? 8 : 24;
  if (alpha && depth != 32) {
    error = "has transparency, which only --depth 32 keeps";
    return false;
  }
  if (depth == 8 && !indexed_png && !indexed.fits) {
    error = "has more than 256 colors, which --depth 8 cannot hold";
    return false;
  }
  if (!bitmap.Allocate(depth, png.width, png.height, kMaxBitmapBytes)) {
    error = "no bitmap of " + std::to_string(png.width) + " x " + std::to_string(png.height) +
            " at " + std::to_string(depth) + " bits per pixel (at most 1 GiB)";
    return false;
  }
  if (depth == 8 && indexed_png) {
    for (const Rgba& c : png.palette) indexed.palette.push_back(RgbQuad{c.red, c.green, c.blue, 0});
    // Both arrays hold one byte a pixel in rows of exactly width bytes, so the file's indices
    // carry over unchanged.
    indexed.indices = png.pixels;
  }
  if (depth == 8) {
    if (!bitmap.SetPalette(indexed.palette)) {
      error = "palette of more than 256 entries";
      return false;
    }
    const auto width = static_cast<std::size_t>(png.width);
    for (std::int32_t y = 0; y < png.height; ++y) {
      std::memcpy(bitmap.Row(y), indexed.indices.data() + static_cast<std::size_t>(y) * width,
                  width);
    }
    return true;
  }
  for (std::int32_t y = 0; y < png.height; ++y) {
    for (std::int32_t x = 0; x < png.width; ++x) {
      Quillon::Host::WriteTrueColor(bitmap.Row(y), x, depth, PixelColor(png, x, y));
    }
  }
  return true;
}

void Composite(PngImage& png, Rgba background) {
  const auto over = [](std::uint8_t color, std::uint8_t under, std::uint8_t alpha) {
    // Adding 127 rounds to nearest: 200 at alpha 200 over 0 gives 40127 / 255 = 157, where plain
    // division gives 156.
    return static_cast<std::uint8_t>((color * alpha + under * (255 - alpha) + 127) / 255);
  };
  const auto blend = [&](Rgba c) {
    return Rgba{over(c.red, background.red, c.alpha), over(c.green, background.green, c.alpha),
                over(c.blue, background.blue, c.alpha), 255};
  };
  if (png.channels == 1) {
    // Pixels hold only indices, so blending the palette changes the whole image.
    for (Rgba& entry : png.palette) entry = blend(entry);
    return;
  }
  for (std::size_t i = 0; i + 4 <= png.pixels.size(); i += 4) {
    const Rgba c =
        blend(Rgba{png.pixels[i], png.pixels[i + 1], png.pixels[i + 2], png.pixels[i + 3]});
    png.pixels[i] = c.red;
    png.pixels[i + 1] = c.green;
    png.pixels[i + 2] = c.blue;
    png.pixels[i + 3] = 255;
  }
}

}  // namespace Quillon::Tools
