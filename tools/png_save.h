// SPDX-License-Identifier: MIT
// from-png's save: the codec's writer pulls the rows through the save
// delegates, and each row is decoded from a second reading of the PNG as it
// is asked for, so that no image is held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillon-xpm/host/input_file.h"
#include "tools/output_file.h"
#include "tools/png_colors.h"
#include "tools/requests.h"
#include "tools/save_plan.h"

namespace Quillon::Tools {

// The PNG as the first pass found it, and what to make of it.
struct PngSource {
  const Quillon::Host::InputFile& input;
  const ColorSurvey& survey;
  const std::vector<Rgba>& file_palette;
  SavePlan& plan;
};

// Saves `source` into `output` (`name` is the dispatch record's pszFile).
// The codec's result; `write_error` as for Save, and `read_error` says why
// the PNG's second reading failed, empty when it did not.
[[nodiscard]] std::int32_t SavePngRows(Codec& codec, const std::string& name,
                                       const OutputFile& output, const PngSource& source,
                                       int& write_error, std::string& read_error);

}  // namespace Quillon::Tools
