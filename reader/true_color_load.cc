// SPDX-License-Identifier: MIT
#include "reader/true_color_load.h"

#include <memory>
#include <new>

#include "quillon-xpm/codec/codec.h"
#include "reader/color_line.h"
#include "reader/true_color_codes.h"
#include "reader/true_color_rows.h"

namespace Quillon::Kernel::Codecs {
namespace {

// The pixel of a true-color file's color line, in the host's channel order.
[[nodiscard]] Quillon::Xpm::TrueColorPixel TrueColorPixelOf(const XpmColorLine& line,
                                                            bool bgra) noexcept {
  // An alpha of 0 or 255 keeps a defined pixel distinct from kNoTrueColorPixel, whose fourth byte
  // is 1.
  const std::uint8_t alpha = line.none ? 0 : kOpaque;
  return bgra ? Quillon::Xpm::PixelOfBytes(line.blue, line.green, line.red, alpha)
              : Quillon::Xpm::PixelOfBytes(line.red, line.green, line.blue, alpha);
}

}  // namespace

// Fills the code table from all color lines before the first row is decoded, since a row may use
// any code. The row buffer and the table belong to this call and are freed on every return.
template <typename Source>
ResultCode XpmLoadTrueColor(const LOADDISPATCH& record, Source source, const LoadShape& shape,
                            XpmOptions options, FailureNote& note) {
  using Cause = XpmLoadFailureCause;
  // At most 32767 pixels of 4 bytes.
  const std::size_t row_bytes = static_cast<std::size_t>(shape.width) * shape.bytes_per_pixel;
  const std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[row_bytes]());
  Quillon::Xpm::TrueColorCodes codes;
  // The announced number of entries only sizes the table's start; Insert grows it later, so memory
  // can still run short in the loop below.
  if (!row || !codes.Start(shape.code_length, shape.entries)) {
    return note.Fail(Cause::NoMemory, ResultCode::ErrorNoMemory);
  }
  const Quillon::Xpm::ColorNames names = NamesOf(options);
  const bool bgra = (options & XpmOptionChannelsBgra) != 0;
  XpmColorLine color_line;
  bool any_none = false;
  for (std::size_t i = 0; i < shape.entries; ++i) {
    note.ColorLine(i);
    // Any result but Success is reported as too few color lines, whatever stopped the read.
    if (XpmReadColorLine(source, shape.code_length, true, names, color_line) !=
        ResultCode::Success) {
      return note.Fail(Cause::TooFewColorLines, ResultCode::ErrorFileRead);
    }
    // A line without a defined color still uses up one of the entries but adds no code, and leaves
    // an earlier definition of the same code in place.
    if (color_line.defined && !codes.Insert(Quillon::Xpm::CodeWord(color_line.entry.code),
                                            TrueColorPixelOf(color_line, bgra))) {
      return note.Fail(Cause::NoMemory, ResultCode::ErrorNoMemory);
    }
    // One defined "None" line is enough to withhold XpmRowOpaque, even if no pixel uses its code
    // or a later line redefines it.
    any_none = any_none || (color_line.defined && color_line.none);
  }
  record.pBitmap->pPalette = nullptr;

  const auto width = static_cast<std::size_t>(shape.width);
  // The lambda decodes into the same row buffer on each call and holds references to locals, so it
  // must not outlive this function.
  return DeliverRows(record, source, shape.height, row.get(), 1, any_none ? 0 : XpmRowOpaque, note,
                     [&](RowDecodeFailure& failure) {
                       return XpmDecodeTrueColorRow(source, shape.code_length, width, codes,
                                                    row.get(), failure);
                     });
}

// The template's body is in this source file, so other units can link only to the two
// instantiations made here.
template ResultCode XpmLoadTrueColor(const LOADDISPATCH& record, XpmByteReads source,
                                     const LoadShape& shape, XpmOptions options,
                                     FailureNote& note);
template ResultCode XpmLoadTrueColor(const LOADDISPATCH& record, XpmBlockReads source,
                                     const LoadShape& shape, XpmOptions options,
                                     FailureNote& note);

}  // namespace Quillon::Kernel::Codecs
