// SPDX-License-Identifier: MIT
#include "tools/commands/png_save.h"

#include <algorithm>
#include <memory>
#include <new>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/stream.h"
#include "tools/png/png_rows.h"

namespace Quillon::Tools {
namespace {

using Quillon::Host::kHostBadRow;
using Quillon::Host::kHostNoMemory;
using Quillon::Host::kHostOk;
using Quillon::Kernel::BitmapHandle;
using Quillon::Kernel::RgbQuad;
using Quillon::Kernel::Codecs::FILESAVECALLBACK;
using Quillon::Kernel::Codecs::SAVEDISPATCH;
using Quillon::Kernel::Codecs::SAVEFILESTRUCT;

// The saved bitmap as the writer sees it: geometry and palette, and no
// pixels, which the delegates make a row at a time.
class RowBitmap final : public BitmapHandle {
 public:
  RowBitmap(const ColorSurvey& survey, const SavePlan& plan) {
    BitsPerPixel = plan.depth;
    Width = survey.width;
    Height = survey.height;
    ViewPerspective = 1;
    // The alpha tells the None entry to a codec with told alpha; without it
    // the writer knows that entry by its color (XpmSaveNoneColor).
    for (std::size_t i = 0; i < plan.palette.size(); ++i) {
      const Rgba c = plan.palette[i];
      const bool none = plan.none_index && *plan.none_index == i;
      palette_.push_back(
          RgbQuad{c.red, c.green, c.blue, static_cast<std::uint8_t>(none ? 0 : 255)});
    }
    pPalette = palette_.empty() ? nullptr : palette_.data();
    nColors = static_cast<std::int32_t>(palette_.size());
  }

 protected:
  std::int32_t ReplacePalette(const RgbQuad* palette, std::int32_t count) override {
    palette_.assign(palette, palette + std::max(count, 0));
    pPalette = palette_.empty() ? nullptr : palette_.data();
    nColors = static_cast<std::int32_t>(palette_.size());
    return kHostOk;
  }

 private:
  std::vector<RgbQuad> palette_;
};

// The delegates' state, behind the record's pUserData.
struct RowSource {
  const PngSource& source;
  Quillon::Host::StreamPtr stream;
  std::unique_ptr<PngRowReader> again;  // a reading of its own, when the rows were not kept
  PngRowReader* reader = nullptr;       // the first reading's or `again`
  std::unique_ptr<RowMaker> maker;
  std::vector<std::uint8_t> row;
  std::uint32_t next_row = 0;
  // The codec's ordinary true-color save asks for every row twice: the
  // second pass is a reading of its own.
  bool two_passes = false;
  bool second_pass = false;
  std::string error;
};

// The rows again: those the first reading kept, or else a reading of its
// own whose rows are held against the first reading's. `last` when no
// reading follows this one. False with the reason in rows.error.
[[nodiscard]] bool OpenRows(RowSource& rows, bool last) {
  PngRowReader& first = rows.source.first;
  rows.next_row = 0;
  if (first.Replay()) {
    rows.reader = &first;
    return true;
  }
  first.Release();
  // An earlier reading of its own goes before its stream.
  rows.reader = nullptr;
  rows.again.reset();
  rows.stream.reset();
  rows.again = std::make_unique<PngRowReader>();
  rows.stream.reset(rows.source.input.NewStream());
  if (rows.stream == nullptr) {
    rows.error = "out of memory";
    return false;
  }
  rows.again->CheckAgainst(&rows.source.ledger);
  if (!rows.again->Open(rows.stream.get(), rows.source.input)) {
    rows.error = "cannot read PNG again: " + rows.again->error();
    return false;
  }
  if (!SameHeader(*rows.again, first)) {
    rows.error = "changed while it was read";
    return false;
  }
  // On the last reading a pipe's bytes, kept since the first, go as it
  // passes them, unless an interlaced file reads them again for its bands.
  if (last && !rows.again->rereads()) rows.source.input.ReleaseReadBytes();
  rows.reader = rows.again.get();
  return true;
}

std::int32_t InitRows(BitmapHandle* pBitmap, BitmapHandle** ppSaveBitmap, std::int32_t,
                      std::uint32_t* puFlags, std::uint8_t** ppRowBuffer, std::int32_t nLines,
                      FILESAVECALLBACK, void* pUserData, SAVEFILESTRUCT** ppSaveFile) {
  auto* rows = static_cast<RowSource*>(pUserData);
  if (nLines != 1) return Quillon::Host::kHostUnsupported;
  if (!OpenRows(*rows, !rows->two_passes)) {
    return rows->error == "out of memory" ? kHostNoMemory : kHostBadRow;
  }
  try {
    rows->row.resize(Quillon::Host::BytesPerPixel(pBitmap->BitsPerPixel) *
                     static_cast<std::size_t>(pBitmap->Width));
    rows->maker = std::make_unique<RowMaker>(rows->source.plan, rows->reader->palette(),
                                             pBitmap->Width);
  } catch (const std::bad_alloc&) {
    rows->error = "out of memory";
    return kHostNoMemory;
  }
  // The writer writes the None entry as "None".
  *puFlags |= Quillon::Kernel::Codecs::XpmSaveNoneColor;
  *ppSaveBitmap = pBitmap;
  *ppRowBuffer = rows->row.data();
  *ppSaveFile = nullptr;
  return kHostOk;
}

// The record has no progress callback: pUserData is the delegates' own.
std::int32_t GetRow(BitmapHandle*, BitmapHandle*, std::uint8_t* pRowBuffer, std::uint32_t uRow,
                    std::int32_t nLines, std::uint32_t, FILESAVECALLBACK, void* pUserData,
                    SAVEFILESTRUCT*) {
  auto* rows = static_cast<RowSource*>(pUserData);
  const bool again = rows->two_passes && !rows->second_pass && uRow == 0 &&
                     rows->next_row == static_cast<std::uint32_t>(rows->source.survey.height);
  if (again) {
    rows->second_pass = true;
    if (!OpenRows(*rows, true)) return rows->error == "out of memory" ? kHostNoMemory : kHostBadRow;
    // The row maker holds the palette of the reader it was made with.
    try {
      rows->maker = std::make_unique<RowMaker>(rows->source.plan, rows->reader->palette(),
                                               rows->source.survey.width);
    } catch (const std::bad_alloc&) {
      rows->error = "out of memory";
      return kHostNoMemory;
    }
  }
  if (nLines != 1 || uRow != rows->next_row || pRowBuffer != rows->row.data()) {
    rows->error = "rows asked for out of order";
    return kHostBadRow;
  }
  const std::uint8_t* png_row = rows->reader->NextRow();
  if (png_row == nullptr) {
    rows->error = rows->reader->changed() ? rows->reader->error()
                                          : "cannot read PNG again: " + rows->reader->error();
    return kHostBadRow;
  }
  if (!rows->maker->Make(png_row, pRowBuffer)) {
    rows->error = "changed while it was read";
    return kHostBadRow;
  }
  ++rows->next_row;
  return kHostOk;
}

void CleanRows(BitmapHandle*, BitmapHandle*& pSaveBitmap, std::uint32_t&,
               std::uint8_t*& pRowBuffer, SAVEFILESTRUCT*& pSaveFile) {
  pSaveBitmap = nullptr;
  pRowBuffer = nullptr;
  pSaveFile = nullptr;
}

}  // namespace

std::int32_t SavePngRows(Codec& codec, const std::string& name, const OutputFile& output,
                         const PngSource& source, int& write_error, std::string& read_error) {
  RowBitmap bitmap(source.survey, source.plan);
  RowSource rows{source, nullptr, nullptr, nullptr, nullptr, {}, 0, false, false, {}};
  rows.two_passes = source.plan.ordinary;
  SAVEDISPATCH record;
  record.pBitmap = &bitmap;
  record.SaveFileInit = InitRows;
  record.SaveFileGetRows = GetRow;
  record.SaveFileClean = CleanRows;
  record.pUserData = &rows;
  const std::int32_t result = Save(codec, name, output, record, write_error);
  read_error = rows.error;
  return result;
}

}  // namespace Quillon::Tools
