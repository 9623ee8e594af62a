// SPDX-License-Identifier: MIT
// What from-png saves, chosen from the first pass over the PNG: the depth,
// for an 8-bit file its palette, and how each pixel of a PNG row becomes a
// pixel of the saved bitmap's row.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/png/png_colors.h"
#include "tools/png/png_rows.h"
#include "tools/quantize/ditherer.h"
#include "tools/quantize/quantizer.h"

namespace Quillon::Tools {

// What the command line asks for.
struct SaveRequest {
  std::int32_t depth = 0;   // 0: chosen from the image
  std::int32_t colors = 0;  // --colors; 0: not given
  bool dither = false;
  // More than 256 colors saved as an ordinary XPM file (the codec's
  // true-color save), not in the byte-coded form.
  bool ordinary = false;
};

struct SavePlan {
  PixelRule rule;
  std::int32_t depth = 8;
  // Depth 24 or 32 saved as an ordinary XPM file: a 32-bit pixel's alpha is
  // 0 or 255, cut as an 8-bit file's pixels are (PixelRule::Entry).
  bool ordinary = false;
  // Depth 8: the palette, its None entry (if any) as kNoneColor.
  std::vector<Rgba> palette;
  std::optional<std::uint8_t> none_index;
  // How a pixel finds its entry: by the file's own index (a palette file
  // kept in its order), by its color, or through the quantizer (reduced).
  bool by_file_index = false;
  std::array<std::uint8_t, 256> file_index{};
  std::unordered_map<std::uint32_t, std::uint8_t> index_of;
  std::unique_ptr<Quantizer> quantizer;
  bool dither = false;
  // Whether the colors are reduced for --depth 8 without --colors.
  bool reduced_for_depth = false;
};

// Chooses the plan for an image that `survey` describes, a palette file's
// palette being `file_palette`. False with the reason in `error` when the
// request cannot hold the image. A reduced plan has its quantizer still to
// be filled (FillQuantizer).
[[nodiscard]] bool ChoosePlan(const ColorSurvey& survey, const std::vector<Rgba>& file_palette,
                              const SaveRequest& request, SavePlan& plan, std::string& error);

// For a reduced plan: reads every row of `reader`, just opened, into the
// quantizer, and chooses the palette. False with the reason in `error`.
[[nodiscard]] bool FillQuantizer(PngRowReader& reader, const ColorSurvey& survey,
                                 std::int32_t colors, SavePlan& plan, std::string& error);

// Makes rows of a PNG, as PngRowReader delivers them, into rows of the saved
// bitmap (see host/pixel_layout.h).
class RowMaker {
 public:
  RowMaker(SavePlan& plan, const std::vector<Rgba>& file_palette, std::int32_t width);

  // False when a pixel's color is not in the palette: the file changed
  // since the first pass.
  [[nodiscard]] bool Make(const std::uint8_t* png_row, std::uint8_t* out);

 private:
  SavePlan& plan_;
  const std::vector<Rgba>& file_palette_;
  std::int32_t width_;
  std::vector<std::optional<Rgba>> entries_;  // a row of reduced pixels
  std::unique_ptr<Ditherer> ditherer_;
  // Colors met lately: packed color + 1 (0: empty) and its index.
  std::array<std::pair<std::uint32_t, std::uint8_t>, 256> recent_{};
};

}  // namespace Quillon::Tools
