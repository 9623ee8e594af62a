// SPDX-License-Identifier: MIT
#include "tools/png/png_colors.h"

#include <unordered_set>

namespace Quillon::Tools {
namespace {

constexpr std::size_t kMaxEntries = 256;

// Adds the colors of entries to `survey.colors` while they can still fit.
class ColorSet {
 public:
  explicit ColorSet(ColorSurvey& survey) : survey_(survey) {}

  void Add(Rgba c) {
    if (survey_.colors.size() > kMaxEntries) return;
    // Most pixels repeat a color seen lately: a slot per hash of the color
    // answers them without the set.
    const std::uint32_t key = Packed(c) + 1;
    std::uint32_t& slot = recent_[(key * 2654435761u) >> 24];
    if (slot == key) return;
    slot = key;
    if (seen_.insert(key).second) survey_.colors.push_back(c);
  }

 private:
  ColorSurvey& survey_;
  std::unordered_set<std::uint32_t> seen_;
  std::array<std::uint32_t, 256> recent_{};  // packed color + 1; 0: empty
};

void SurveyRgbaRow(const std::uint8_t* row, const PixelRule& rule, ColorSurvey& survey,
                   ColorSet& colors) {
  for (std::int32_t x = 0; x < survey.width; ++x, row += 4) {
    // Flattened once: Entry finds a flattened color opaque and leaves it so.
    const Rgba c = rule.Flatten(Rgba{row[0], row[1], row[2], row[3]});
    if (c.alpha != 255) survey.translucent = true;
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
