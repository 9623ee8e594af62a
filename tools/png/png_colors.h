// SPDX-License-Identifier: MIT
// What the pixels of a PNG file become in an XPM file, and the first of
// from-png's two passes over the PNG, which learns its colors and
// transparency before anything is saved.
//
// In an 8-bit file (and an ordinary true-color one) a pixel is either
// transparent, the "None" entry, or one opaque color: a pixel of alpha below
// the threshold (128 unless --alpha-threshold says otherwise) is
// transparent, any other is its color with the alpha dropped. With a
// background every pixel is put over it and is opaque. A codec without told
// alpha (--plain-codec) saves the None entry as the color it loads "None"
// as, kNoneColor, so an opaque pixel of exactly that color would read back
// as transparent: for it such a pixel is moved one step of blue.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quillon-xpm/host/pixel_layout.h"
#include "tools/png/none_color.h"
#include "tools/png/png_rows.h"

namespace Quillon::Tools {

// Below this alpha a pixel is transparent, unless --alpha-threshold says otherwise.
inline constexpr std::uint8_t kOpaqueAlpha = 128;

// The red, green and blue of a color as one number, for sets and maps.
[[nodiscard]] constexpr std::uint32_t Packed(Rgba c) noexcept {
  return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | std::uint32_t{c.blue};
}

struct PixelRule {
  std::optional<Rgba> background;
  std::int32_t threshold = kOpaqueAlpha;  // 0 to 255
  bool move_none = false;                 // move opaque pixels of kNoneColor

  // `c` put over the background, when there is one; else `c` itself.
  [[nodiscard]] Rgba Flatten(Rgba c) const noexcept;

  // What `c` is in an 8-bit file: nullopt for the None entry, else an opaque
  // color. `moved` is set when the color was kNoneColor and was moved.
  [[nodiscard]] std::optional<Rgba> Entry(Rgba c, bool& moved) const noexcept;
};

// Inline: the passes ask for every pixel.
inline Rgba PixelRule::Flatten(Rgba c) const noexcept {
  if (!background || c.alpha == 255) return c;
  const auto over = [alpha = c.alpha](std::uint8_t color, std::uint8_t under) {
    return static_cast<std::uint8_t>((color * alpha + under * (255 - alpha) + 127) / 255);
  };
  return Rgba{over(c.red, background->red), over(c.green, background->green),
              over(c.blue, background->blue), 255};
}

inline std::optional<Rgba> PixelRule::Entry(Rgba c, bool& moved) const noexcept {
  c = Flatten(c);
  if (c.alpha < threshold) return std::nullopt;
  c.alpha = 255;
  if (move_none && c == kNoneColor) {
    c = kNoneMoved;
    moved = true;
  }
  return c;
}

// What the first pass learns.
struct ColorSurvey {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool indexed = false;      // a palette file
  bool translucent = false;  // some pixel, flattened, is not fully opaque
  bool transparent = false;  // some pixel takes the None entry
  bool moved = false;        // some opaque pixel was kNoneColor
  bool many = false;         // more than 256 colors, the None entry counted
  std::uint64_t opaque_pixels = 0;
  // The opaque colors of an 8-bit file in order of first appearance (for a
  // palette file, of its entries in use); complete unless `many`.
  std::vector<Rgba> colors;
  // A palette file's entries in use.
  std::array<bool, 256> used{};

  // The colors an exact 8-bit file needs, the None entry counted.
  [[nodiscard]] std::size_t entries() const noexcept {
    return colors.size() + (transparent ? 1 : 0);
  }
};

// Reads every row of `reader`, just opened, into `survey`. False when the
// reader fails (its error() says why).
[[nodiscard]] bool Survey(PngRowReader& reader, const PixelRule& rule, ColorSurvey& survey);

}  // namespace Quillon::Tools
