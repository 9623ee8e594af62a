// SPDX-License-Identifier: MIT
#include "tools/png_colors.h"

#include <unordered_set>

namespace Quillon::Tools {
namespace {

// Gathers what a PNG's pixels need in a palette: the distinct colors, the number of opaque pixels,
// and whether transparency occurs. Survey pulls rows from the reader in order and passes each
// color through PixelRule, which blends, drops or adjusts it before ColorSet records it. RGBA rows
// are judged pixel by pixel, while palette files are first tallied by index and then judged once
// per used entry.
constexpr std::size_t kMaxEntries = 256;

// Adds the colors of entries to `survey.colors` while they can still fit.
class ColorSet {
 public:
  explicit ColorSet(ColorSurvey& survey) : survey_(survey) {}

  void Add(Rgba c) {
    const std::uint32_t key = Packed(c);
    // Skips the set lookup for runs of one color. last_ starts at 0, so without the empty test a
    // first color with key 0 would be lost.
    if (key == last_ && !survey_.colors.empty()) return;
    last_ = key;
    // The list may reach 257 colors, one past the limit, which is enough to show that there are
    // too many.
    if (survey_.colors.size() > kMaxEntries) return;
    if (seen_.insert(key).second) survey_.colors.push_back(c);
  }

 private:
  ColorSurvey& survey_;
  std::unordered_set<std::uint32_t> seen_;
  std::uint32_t last_ = 0;
};

void SurveyRgbaRow(const std::uint8_t* row, const PixelRule& rule, ColorSurvey& survey,
                   ColorSet& colors) {
  for (std::int32_t x = 0; x < survey.width; ++x, row += 4) {
    const Rgba c{row[0], row[1], row[2], row[3]};
    // Tested apart from Entry, which returns kept colors with alpha 255 and so hides partial
    // transparency.
    if (rule.Flatten(c).alpha != 255) survey.translucent = true;
    const std::optional<Rgba> entry = rule.Entry(c, survey.moved);
    if (!entry) {
      survey.transparent = true;
      continue;
    }
    ++survey.opaque_pixels;
    colors.Add(*entry);
  }
}

}  // namespace

Rgba PixelRule::Flatten(Rgba c) const noexcept {
  if (!background || c.alpha == 255) return c;
  const auto over = [alpha = c.alpha](std::uint8_t color, std::uint8_t under) {
    return static_cast<std::uint8_t>((color * alpha + under * (255 - alpha) + 127) / 255);
  };
  return Rgba{over(c.red, background->red), over(c.green, background->green),
              over(c.blue, background->blue), 255};
}

std::optional<Rgba> PixelRule::Entry(Rgba c, bool& moved) const noexcept {
  // Blending comes first, so with a background no color is dropped as transparent.
  c = Flatten(c);
  if (c.alpha < kOpaqueAlpha) return std::nullopt;
  c.alpha = 255;
  // kNoneColor is reserved: an opaque pixel of that color gets a blue one higher, and moved, which
  // is never cleared here, records it.
  if (c == kNoneColor) {
    c.blue = static_cast<std::uint8_t>(kNoneColor.blue + 1);
    moved = true;
  }
  return c;
}

bool Survey(PngRowReader& reader, const PixelRule& rule, ColorSurvey& survey) {
  survey.width = reader.width();
  survey.height = reader.height();
  survey.indexed = reader.indexed();
  ColorSet colors(survey);
  std::array<std::uint64_t, 256> counts{};
  for (std::int32_t y = 0; y < survey.height; ++y) {
    const std::uint8_t* row = reader.NextRow();
    if (row == nullptr) return false;
    if (!survey.indexed) {
      SurveyRgbaRow(row, rule, survey, colors);
      continue;
    }
    for (std::int32_t x = 0; x < survey.width; ++x) ++counts[row[x]];
  }
  if (survey.indexed) {
    const std::vector<Rgba>& palette = reader.palette();
    for (std::size_t i = 0; i < palette.size(); ++i) {
      // Unused entries must not set flags or take up a color.
      if (counts[i] == 0) continue;
      survey.used[i] = true;
      if (rule.Flatten(palette[i]).alpha != 255) survey.translucent = true;
      const std::optional<Rgba> entry = rule.Entry(palette[i], survey.moved);
      if (!entry) {
        survey.transparent = true;
        continue;
      }
      survey.opaque_pixels += counts[i];
      colors.Add(*entry);
    }
  }
  survey.many = survey.entries() > kMaxEntries;
  return true;
}

}  // namespace Quillon::Tools
