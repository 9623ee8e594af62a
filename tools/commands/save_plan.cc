// SPDX-License-Identifier: MIT
#include "tools/commands/save_plan.h"

#include <algorithm>
#include <new>

namespace Quillon::Tools {
namespace {

// The palette of a palette file kept in its own order: each opaque entry as
// itself, every transparent one the one None entry.
void KeepFilePalette(const std::vector<Rgba>& file_palette, SavePlan& plan) {
  bool moved = false;
  for (std::size_t i = 0; i < file_palette.size(); ++i) {
    const std::optional<Rgba> entry = plan.rule.Entry(file_palette[i], moved);
    // The first transparent entry opens the None slot where it stands and later ones share it. For
    // a file palette of red, clear, blue, clear, `plan.palette` becomes red, None, blue and
    // `file_index` reads 0, 1, 2, 1.
    if (!entry && !plan.none_index) {
      plan.none_index = static_cast<std::uint8_t>(plan.palette.size());
      plan.palette.push_back(kNoneColor);
    }
    if (entry) plan.palette.push_back(*entry);
    plan.file_index[i] = entry ? static_cast<std::uint8_t>(plan.palette.size() - 1) : *plan.none_index;
  }
  plan.by_file_index = true;
}

// Counts what KeepFilePalette would put in the palette without touching the plan, so ChoosePlan
// can hold it against the limit first. Five entries of which two are transparent give 3 + 1 = 4.
[[nodiscard]] std::size_t FilePaletteEntries(const std::vector<Rgba>& file_palette,
                                             const PixelRule& rule) {
  std::size_t opaque = 0;
  bool moved = false;
  for (const Rgba& c : file_palette) if (rule.Entry(c, moved)) ++opaque;
  return opaque + (opaque < file_palette.size() ? 1 : 0);
}

// None goes in first, at index 0, so the opaque colors start at 1 when there is transparency and
// at 0 otherwise. The index is taken before the push, while the palette's size is still the place
// the color is about to get.
void IndexColors(const ColorSurvey& survey, SavePlan& plan) {
  if (survey.transparent) {
    plan.none_index = 0;
    plan.palette.push_back(kNoneColor);
  }
  for (const Rgba& c : survey.colors) {
    plan.index_of.emplace(Packed(c), static_cast<std::uint8_t>(plan.palette.size()));
    plan.palette.push_back(c);
  }
}

// A reduced color of exactly kNoneColor would read back transparent: it
// becomes kNoneMoved, or, when the palette holds that already, another color
// one step away, so that no two entries are the same and each keeps pixels.
[[nodiscard]] Rgba NoneReplacement(const std::vector<Rgba>& palette) {
  constexpr Rgba kSteps[] = {kNoneMoved,
                             {kNoneColor.red, kNoneColor.green, kNoneColor.blue - 1, 255},
                             {kNoneColor.red, kNoneColor.green + 1, kNoneColor.blue, 255},
                             {kNoneColor.red, kNoneColor.green - 1, kNoneColor.blue, 255},
                             {kNoneColor.red + 1, kNoneColor.green, kNoneColor.blue, 255}};
  for (const Rgba c : kSteps) {
    if (std::find(palette.begin(), palette.end(), c) == palette.end()) return c;
  }
  return kNoneMoved;
}

}  // namespace

// Tries the forms in order of preference: a true-color depth asked for outright, the file's own
// palette, the exact colors found, a reduced palette, and last true color. When it sets
// `plan.quantizer` the plan is not finished: FillQuantizer must run over another reading before
// RowMaker can map pixels.
bool ChoosePlan(const ColorSurvey& survey, const std::vector<Rgba>& file_palette,
                const SaveRequest& request, SavePlan& plan, std::string& error) {
  plan.dither = request.dither;
  if (request.depth != 0 && request.depth != 8) {
    if (survey.translucent && request.depth != 32) {
      error = "has transparency, which only --depth 32 keeps";
      return false;
    }
    plan.depth = request.depth;
    return true;
  }
  const std::size_t limit = request.colors != 0 ? static_cast<std::size_t>(request.colors) : 256;
  plan.depth = 8;
  // The file palette counts with its unused entries. With a limit of 16, a 200-entry palette of
  // which the image uses 10 opaque colors fails here but passes the next test, which counts the
  // surveyed colors.
  if (survey.indexed && FilePaletteEntries(file_palette, plan.rule) <= limit) {
    KeepFilePalette(file_palette, plan);
    return true;
  }
  if (!survey.many && survey.entries() <= limit) {
    IndexColors(survey, plan);
    return true;
  }
  // Colors are reduced only on request, by depth 8 or a color count; with neither, an image of too
  // many colors goes on to true color.
  if (request.depth == 8 || request.colors != 0) {
    plan.quantizer.reset(new (std::nothrow) Quantizer);
    if (plan.quantizer == nullptr) {
      error = "out of memory";
      return false;
    }
    plan.reduced_for_depth = request.colors == 0;
    return true;
  }
  plan.ordinary = request.ordinary;
  plan.depth = (plan.ordinary ? survey.transparent : survey.translucent) ? 32 : 24;
  return true;
}

// Needs the quantizer ChoosePlan made and a reader still at its first row, since it takes
// `survey.height` rows from it.
bool FillQuantizer(PngRowReader& reader, const ColorSurvey& survey, std::int32_t colors,
                   SavePlan& plan, std::string& error) {
  Quantizer& quantizer = *plan.quantizer;
  const std::string no_memory = "out of memory to count the colors of " +
                                std::to_string(survey.opaque_pixels) + " pixels";
  const std::vector<Rgba>& file_palette = reader.palette();
  bool moved = false;
  std::uint64_t opaque_pixels = 0;
  for (std::int32_t y = 0; y < survey.height; ++y) {
    const std::uint8_t* row = reader.NextRow();
    if (row == nullptr) {
      error = "cannot read PNG: " + reader.error();
      return false;
    }
    for (std::size_t x = 0; x < static_cast<std::size_t>(survey.width); ++x) {
      const Rgba c = RowPixel(row, x, file_palette);
      const std::optional<Rgba> entry = plan.rule.Entry(c, moved);
      if (!entry) continue;
      if (!quantizer.Add(*entry)) {
        error = no_memory;
        return false;
      }
      ++opaque_pixels;
    }
  }
  // The survey came from an earlier reading, so a different count of opaque pixels means the PNG's
  // contents are no longer those the plan was chosen for.
  if (opaque_pixels != survey.opaque_pixels) {
    error = "changed while it was read";
    return false;
  }
  if (survey.transparent) {
    plan.none_index = 0;
    plan.palette.push_back(kNoneColor);
  }
  // None takes one of the colors allowed: 16 with transparency leaves 15 for the quantizer.
  if (!quantizer.Choose(colors - (survey.transparent ? 1 : 0))) {
    error = no_memory;
    return false;
  }
  for (std::size_t i = 0; i < quantizer.palette().size(); ++i) {
    const Rgba c = quantizer.palette()[i];
    if (plan.rule.move_none && c == kNoneColor) {
      // The color is replaced in the quantizer itself and read back below, so the saved palette
      // and the one pixels are matched against stay the same.
      quantizer.SetColor(i, NoneReplacement(quantizer.palette()));
    }
    plan.palette.push_back(quantizer.palette()[i]);
  }
  return true;
}

RowMaker::RowMaker(SavePlan& plan, const std::vector<Rgba>& file_palette, std::int32_t width)
    : plan_(plan), file_palette_(file_palette), width_(width) {
  if (plan_.quantizer != nullptr) {
    entries_.resize(static_cast<std::size_t>(width));
    if (plan_.dither) ditherer_ = std::make_unique<Ditherer>(*plan_.quantizer, width);
  }
}

// Fills `out` with one row in the plan's form. False means a pixel has no place in the plan: it is
// transparent and there is no None entry, or its color is not in `index_of`.
bool RowMaker::Make(const std::uint8_t* png_row, std::uint8_t* out) {
  const auto width = static_cast<std::size_t>(width_);
  if (plan_.ordinary) {
    bool moved = false;
    for (std::size_t x = 0; x < width; ++x) {
      const Rgba c = RowPixel(png_row, x, file_palette_);
      const std::optional<Rgba> entry = plan_.rule.Entry(c, moved);
      // A transparent pixel keeps its red, green and blue and gets alpha 0.
      Quillon::Host::WriteTrueColor(out, static_cast<std::int32_t>(x), plan_.depth,
                                    entry ? *entry : Rgba{c.red, c.green, c.blue, 0});
    }
    return true;
  }
  if (plan_.depth != 8) {
    for (std::size_t x = 0; x < width; ++x) {
      Quillon::Host::WriteTrueColor(out, static_cast<std::int32_t>(x), plan_.depth,
                                    plan_.rule.Flatten(RowPixel(png_row, x, file_palette_)));
    }
    return true;
  }
  if (plan_.by_file_index) {
    // The row's bytes are themselves palette indexes here, one a pixel, so no color is looked up.
    for (std::size_t x = 0; x < width; ++x) out[x] = plan_.file_index[png_row[x]];
    return true;
  }
  bool moved = false;
  if (plan_.quantizer != nullptr) {
    // The quantizer numbers its colors from 0, but None holds index 0 of the saved palette when
    // there is one: its color 4 is then written as 5.
    const std::uint8_t offset = plan_.none_index ? 1 : 0;
    for (std::size_t x = 0; x < width; ++x) {
      entries_[x] = plan_.rule.Entry(RowPixel(png_row, x, file_palette_), moved);
      if (entries_[x]) continue;
      if (!plan_.none_index) return false;
      out[x] = *plan_.none_index;
    }
    // The ditherer takes the row whole, after the None pixels are written. This relies on MapRow
    // leaving `out` alone where an entry is empty, as the loop below skips those pixels.
    if (ditherer_ != nullptr) ditherer_->MapRow(entries_, out);
    for (std::size_t x = 0; x < width; ++x) {
      if (!entries_[x]) continue;
      if (ditherer_ == nullptr) out[x] = plan_.quantizer->Nearest(*entries_[x]);
      out[x] = static_cast<std::uint8_t>(out[x] + offset);
    }
    return true;
  }
  for (std::size_t x = 0; x < width; ++x) {
    const std::optional<Rgba> entry = plan_.rule.Entry(RowPixel(png_row, x, file_palette_), moved);
    if (!entry) {
      if (!plan_.none_index) return false;
      out[x] = *plan_.none_index;
      continue;
    }
    // Most pixels repeat a color seen lately: a slot per hash of the color
    // answers them without the map.
    const std::uint32_t key = Packed(*entry) + 1;
    // The product wraps at 32 bits and its top 8 pick a slot from 0 to 255; key 1 lands in slot
    // 158. Colors that share a slot differ in key, so the later one is looked up in the map and
    // takes the slot over.
    auto& slot = recent_[(key * 2654435761u) >> 24];
    if (slot.first != key) {
      const auto it = plan_.index_of.find(key - 1);
      if (it == plan_.index_of.end()) return false;
      slot = {key, it->second};
    }
    out[x] = slot.second;
  }
  return true;
}

}  // namespace Quillon::Tools
