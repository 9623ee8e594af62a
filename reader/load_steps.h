// SPDX-License-Identifier: MIT
// The steps every kind of load shares: what the values line makes of it, the
// record of where it failed, and the delivery of its rows to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillon-xpm/codec/load_failure.h"
#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/color/color_parser.h"
#include "quillon-xpm/host/quillon_kernel.h"
#include "reader/char_reader.h"
#include "reader/load_failure_record.h"
#include "reader/row_decoder.h"
#include "reader/values_line.h"

namespace Quillon::Kernel::Codecs {

inline constexpr std::uint8_t kOpaque = 255;

// What the values line makes of the load.
struct LoadShape {
  XpmForm form = XpmForm::Palette;
  bool byte_coded = false;
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::size_t entries = 0;          // color lines read: the palette's size in palette mode
  std::size_t code_length = 0;      // characters of one code
  std::size_t bytes_per_pixel = 0;  // bytes of one decoded pixel
};

// The failure record of this load, filled in where it fails.
class FailureNote {
 public:
  // `result` after recording `cause` at the place noted so far.
  ResultCode Fail(XpmLoadFailureCause cause, ResultCode result) noexcept {
    failure_.cause = cause;
    XpmLoadFailureRecord = failure_;
    return result;
  }

  void ColorLines(std::size_t count) noexcept {
    failure_.colorLines = static_cast<std::int64_t>(count);
  }
  void ColorLine(std::size_t line) noexcept {
    failure_.colorLine = static_cast<std::int64_t>(line);
  }
  void Row(std::int32_t row) noexcept {
    failure_.colorLine = -1;
    failure_.row = row;
  }

  // The row's decoding failed: the data ended or a code was undefined, at
  // the pixel that holds code failure.code (pixels of `codes_per_pixel`).
  ResultCode FailInRow(const RowDecodeFailure& failure, std::size_t codes_per_pixel) noexcept {
    failure_.pixel = static_cast<std::int32_t>(failure.code / codes_per_pixel);
    if (failure.data_ended) return Fail(XpmLoadFailureCause::DataEnded, ResultCode::ErrorFileRead);
    failure_.codeLength = static_cast<std::int32_t>(failure.length);
    for (std::size_t k = 0; k < failure.length && k < sizeof failure_.code; ++k) {
      failure_.code[k] = static_cast<char>(failure.bytes[k]);
    }
    return Fail(XpmLoadFailureCause::UndefinedCode, ResultCode::ErrorFileRead);
  }

 private:
  XpmLoadFailure failure_;
};

// Reads every row, each decoded into `row` by decode(failure) from just after
// its opening quote, and hands it to the host's callback with the row flags
// and `own_flags` (the codec's own, codec.h). A pixel is `codes_per_pixel` of
// the codes that a failure counts.
template <typename Source, typename Decode>
[[nodiscard]] ResultCode DeliverRows(const LOADDISPATCH& record, Source source,
                                     std::int16_t height, std::uint8_t* row,
                                     std::size_t codes_per_pixel, std::uint32_t own_flags,
                                     FailureNote& note, Decode decode) {
  const std::int16_t last_row = static_cast<std::int16_t>(height - 1);
  RowDecodeFailure failure;
  for (std::int16_t r = 0; r < height; ++r) {
    note.Row(r);
    if (!XpmSkipPastQuote(source)) {
      return note.Fail(XpmLoadFailureCause::DataEnded, ResultCode::ErrorFileRead);
    }
    if (!decode(failure)) return note.FailInRow(failure, codes_per_pixel);
    std::uint32_t flags = kRowFlagsBase | own_flags;
    if (r == 0) flags |= kRowFlagFirst;
    if (r == last_row) flags |= kRowFlagLast;
    const std::int32_t answer =
        record.pfnCallback(record.pFileInfo, record.pBitmap, row, flags, r, 1, record.pUserData);
    if (answer != 1) return note.Fail(XpmLoadFailureCause::Stopped, FromInt(answer));
  }
  return ResultCode::Success;
}

// How the options have color names looked up.
[[nodiscard]] inline Quillon::Xpm::ColorNames NamesOf(XpmOptions options) noexcept {
  return (options & XpmOptionX11Colors) != 0 ? Quillon::Xpm::ColorNames::X11First
                                             : Quillon::Xpm::ColorNames::OwnFirst;
}

}  // namespace Quillon::Kernel::Codecs
