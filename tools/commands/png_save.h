// SPDX-License-Identifier: MIT
// from-png's save: the codec's writer pulls the rows through the save
// delegates, each row from the rows the first reading kept, or, for an image
// too large to keep, decoded from another reading of the PNG as it is asked
// for and held against the first reading's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillon-xpm/host/input_file.h"
#include "tools/commands/requests.h"
#include "tools/commands/save_plan.h"
#include "tools/output/output_file.h"
#include "tools/png/png_colors.h"
#include "tools/png/png_rows.h"

namespace Quillon::Tools {

// The PNG as the first pass found it, and what to make of it: `first` is
// the first reading's reader, done with its rows, and `ledger` what it saw.
struct PngSource {
  const Quillon::Host::InputFile& input;
  const ColorSurvey& survey;
  const std::vector<Rgba>& file_palette;
  SavePlan& plan;
  PngRowReader& first;
  RowLedger& ledger;
};

// Saves `source` into `output` (`name` is the dispatch record's pszFile).
// The codec's result; `write_error` as for Save, and `read_error` says why
// the PNG's rows could not be had ("changed while it was read"), empty when
// nothing failed.
[[nodiscard]] std::int32_t SavePngRows(Codec& codec, const std::string& name,
                                       const OutputFile& output, const PngSource& source,
                                       int& write_error, std::string& read_error);

}  // namespace Quillon::Tools
