// SPDX-License-Identifier: MIT
// Loading an XPM file in one pass: the values line, the color lines, then one
// row string per pixel row, each decoded into one reused row buffer and handed
// to the host's row callback at once.
//
// Files of at most 256 colors are read in palette mode: every color line
// defines a palette entry and every pixel becomes the byte ordinal of its
// line; codes are at most 7 characters long. More colors select the byte-coded
// form this codec writes for 16, 24 and 32 bits per pixel: 256 color lines
// with two-character codes stand for the byte values 0 to 255, and every
// pixel is spelled with 2, 3 or 4 of them, its first byte first. A host that
// asked for true color gets every other file of more colors read as an
// ordinary one (true_color_load.h).
//
// The values line passes the size checks the information request applies too
// (XpmCheckValues), and when the host hands over the information answer it
// prepared its bitmap from, the file must still give that width, height and
// depth. A pixel code that no color line defined, or data that ends before
// the last row's pixels, fails the load; what the rows carry after their
// pixels, up to their closing quote, is skipped, and rows need no comma
// between them.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>

#include "codec/close_stream.h"
#include "reader/byte_source.h"
#include "reader/char_reader.h"
#include "reader/code_index.h"
#include "reader/code_table.h"
#include "reader/color_line.h"
#include "reader/color_map.h"
#include "reader/header_probe.h"
#include "reader/load_failure_record.h"
#include "reader/load_steps.h"
#include "reader/loader.h"
#include "reader/row_decoder.h"
#include "reader/true_color_load.h"
#include "reader/values_line.h"

namespace Quillon::Kernel::Codecs {
namespace {

using Quillon::Xpm::CodeEntry;
using Quillon::Xpm::kCodeMax;

constexpr std::size_t kByteCodedEntries = 256;
constexpr std::size_t kByteCodeLength = 2;

// A longer palette code would not fit a CodeEntry.
static_assert(kPaletteCharsPerPixelMax <= static_cast<std::int32_t>(kCodeMax));

[[nodiscard]] bool ShapeLoad(const ValuesLine& line, XpmOptions options,
                             LoadShape& shape) noexcept {
  ValuesGeometry geometry;
  if (!XpmCheckValues(line, geometry, options)) return false;
  shape.form = geometry.form;
  shape.width = geometry.width;
  shape.height = geometry.height;
  // The depth the information request reports for this count.
  shape.bytes_per_pixel = geometry.bitsPerPixel / 8;
  shape.byte_coded = geometry.form == XpmForm::ByteCoded;
  if (shape.byte_coded) {
    shape.entries = kByteCodedEntries;
    shape.code_length = kByteCodeLength;
  } else {
    shape.entries = line.numColors;
    shape.code_length = static_cast<std::size_t>(line.charsPerPixel);
  }
  return true;
}

// False when the host holds an information answer for an XPM file (pFileInfo
// with Format 109) that describes another image than `line`: the file changed
// since the host asked, and rows of another size would reach a bitmap made
// for the answer.
[[nodiscard]] bool MatchesHostInfo(const FILEINFO* info, const ValuesLine& line,
                                   XpmOptions options) noexcept {
  if (info == nullptr || info->Format != FormatXpm) return true;
  return info->Width == line.width && info->Height == line.height &&
         info->BitsPerPixel == static_cast<std::int32_t>(XpmBitsPerPixel(line, options));
}

// Owns the thread's code table for one load.
class CodeTableScope {
 public:
  CodeTableScope() = default;
  CodeTableScope(const CodeTableScope&) = delete;
  CodeTableScope& operator=(const CodeTableScope&) = delete;
  ~CodeTableScope() {
    if (created_) Quillon::Xpm::CodeTableDestroy();
  }

  [[nodiscard]] bool Create() noexcept {
    created_ = Quillon::Xpm::CodeTableCreate() == 1;
    return created_;
  }

 private:
  bool created_ = false;
};

// Everything after opening the stream; the caller closes it. All memory is
// released before this returns, however it leaves.
template <typename Source>
[[nodiscard]] ResultCode LoadFromStream(const LOADDISPATCH& record, const DUMMYDISPATCH& dispatch,
                                        KernelStream* stream, Source source, XpmOptions options) {
  const std::int64_t size = XpmSeek(dispatch, stream, SeekOrigin::End, source);
  if constexpr (Source::kBlocks) source.buffer->SizeHint(size);
  XpmSeek(dispatch, stream, SeekOrigin::Begin, source);
  XpmResetReader();

  FailureNote note;
  using Cause = XpmLoadFailureCause;
  ValuesText values;
  if (!XpmReadValuesText(source, values)) {
    return note.Fail(Cause::NoValuesLine, ResultCode::ErrorInvalidHeader);
  }
  const ValuesLine line = XpmScanValues(values.view());
  if (!MatchesHostInfo(record.pFileInfo, line, options)) {
    return note.Fail(Cause::NoValuesLine, ResultCode::ErrorFileFormat);
  }
  LoadShape shape;
  if (!ShapeLoad(line, options, shape)) {
    return note.Fail(Cause::NoValuesLine, ResultCode::ErrorUnsupportedImage);
  }
  note.ColorLines(shape.entries);
  if (shape.form == XpmForm::TrueColor) {
    return XpmLoadTrueColor(record, source, shape, options, note);
  }

  CodeTableScope table;
  if (!table.Create()) return note.Fail(Cause::NoMemory, ResultCode::ErrorNoMemory);
  // At most 32767 pixels of at most 4 bytes: the size cannot overflow.
  const std::size_t row_bytes = static_cast<std::size_t>(shape.width) * shape.bytes_per_pixel;
  const std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[row_bytes]());
  Quillon::Xpm::CodeIndex index;
  if (!row || !index.Allocate(shape.code_length)) {
    return note.Fail(Cause::NoMemory, ResultCode::ErrorNoMemory);
  }

  XpmColorMap map;
  map.byteCodedMode = shape.byte_coded ? 1 : 0;
  const bool told_alpha = (options & XpmOptionToldAlpha) != 0;
  if (told_alpha) std::fill(std::begin(map.alpha), std::end(map.alpha), kOpaque);
  const Quillon::Xpm::ColorNames names = NamesOf(options);
  XpmColorLine color_line;
  for (std::size_t i = 0; i < shape.entries; ++i) {
    note.ColorLine(i);
    if (XpmReadColorLine(source, shape.code_length, !shape.byte_coded, names, color_line) !=
        ResultCode::Success) {
      return note.Fail(Cause::TooFewColorLines, ResultCode::ErrorFileRead);
    }
    // One entry per line: the code's ordinal does not depend on how many
    // pairs gave it a color. The table keeps a copy.
    if (!color_line.defined) continue;
    if (!shape.byte_coded) {
      map.red[i] = color_line.red;
      map.green[i] = color_line.green;
      map.blue[i] = color_line.blue;
      if (told_alpha && color_line.none) map.alpha[i] = 0;
    }
    color_line.entry.index = static_cast<std::uint8_t>(i);
    if (Quillon::Xpm::CodeTableInsert(color_line.entry) != 1) {
      return note.Fail(Cause::NoMemory, ResultCode::ErrorNoMemory);
    }
  }
  // The table is complete: the index in front of it answers as it does.
  index.Fill();

  if (shape.byte_coded) {
    record.pBitmap->pPalette = nullptr;
  } else {
    // At most 256 records, on the stack: the host copies them.
    std::array<RgbQuad, kPaletteEntriesMax> palette;
    XpmBuildPalette(shape.entries, map, palette);
    (void)KernelMethods::Q_SetBitmapNewPalette(record.pBitmap, palette.data(),
                                               static_cast<std::int32_t>(shape.entries));
  }

  // Each row string gives width x bytes_per_pixel codes, one byte of the row
  // each.
  const std::uint16_t* const slots = index.slots();
  return DeliverRows(record, source, shape.height, row.get(), shape.bytes_per_pixel, 0, note,
                     [&](RowDecodeFailure& failure) {
                       return XpmDecodeRow(source, shape.code_length, row_bytes, slots, row.get(),
                                           failure);
                     });
}

// With XpmOptionBlockReads the load reads through a buffer of its own.
[[nodiscard]] ResultCode LoadFromStream(const LOADDISPATCH& record, const DUMMYDISPATCH& dispatch,
                                        KernelStream* stream, XpmOptions options) {
  const Interfaces::KernelInterfaceRead read = dispatch.pRedirects->Read;
  if ((options & XpmOptionBlockReads) != 0) {
    XpmReadBuffer buffer(read, stream, XpmReadBuffer::kLoadBlock);
    return LoadFromStream(record, dispatch, stream, XpmBlockReads{&buffer}, options);
  }
  return LoadFromStream(record, dispatch, stream, XpmByteReads{read, stream}, options);
}

}  // namespace

void XpmBuildPalette(std::size_t count, const XpmColorMap& map,
                     std::array<RgbQuad, kPaletteEntriesMax>& palette) noexcept {
  for (std::size_t i = 0; i < count && i < kPaletteEntriesMax; ++i) {
    palette[i] = RgbQuad{map.red[i], map.green[i], map.blue[i], map.alpha[i]};
  }
}

ResultCode XpmLoad(const LOADDISPATCH& record, XpmOptions options) {
  XpmRecordLoadFailure(XpmLoadFailureCause::None);
  // Not a record a load can serve: as the guard answers a request that is
  // not a load record.
  if (record.pBitmap == nullptr || record.pfnCallback == nullptr) {
    XpmRecordLoadFailure(XpmLoadFailureCause::Exception);
    return ResultCode::ErrorFileFormat;
  }
  const KernelCodecsRedirects* redirects = record.pRedirects;
  KernelStream* stream = nullptr;
  if (redirects != nullptr && redirects->Open != nullptr) {
    stream = redirects->Open(redirects->pContext, record.pszFile, FileMode::Open, FileAccess::Read,
                             FileShare::Read);
  }
  if (stream == nullptr) {
    XpmRecordLoadFailure(XpmLoadFailureCause::OpenFailed);
    return ResultCode::ErrorFileOpen;
  }
  const DUMMYDISPATCH dispatch{redirects};
  // Closes the stream if anything the host calls throws; otherwise the
  // explicit close below does it, after the load's memory is gone.
  StreamGuard guard(dispatch, stream);
  const ResultCode result = LoadFromStream(record, dispatch, stream, options);
  (void)guard.Close();
  return result;
}

}  // namespace Quillon::Kernel::Codecs
