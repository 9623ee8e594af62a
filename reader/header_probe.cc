// SPDX-License-Identifier: MIT
#include "reader/header_probe.h"

#include "reader/byte_source.h"
#include "reader/char_reader.h"
#include "reader/values_line.h"

namespace Quillon::Kernel::Codecs {
namespace {

// Shifts only 'a' to 'z', so 'x' (120) becomes 'X' (88) and the signature matches in any mix of
// cases.
[[nodiscard]] constexpr std::int32_t FoldUpper(std::int32_t c) noexcept {
  return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// Matches "/* XPM */" on raw bytes: blanks may stand before the slash, after
// the asterisk and around the letters; nothing else may.
template <typename Source>
[[nodiscard]] bool MatchOpeningComment(Source source) {
  std::int32_t c = kEndOfData;
  auto next = [&] { return c = XpmReadRawByte(source); };
  auto next_non_blank = [&] {
    while (XpmIsBlank(next())) {
    }
    return c;
  };
  if (next_non_blank() != '/' || next() != '*') return false;
  if (FoldUpper(next_non_blank()) != 'X' || FoldUpper(next()) != 'P' || FoldUpper(next()) != 'M') {
    return false;
  }
  return next_non_blank() == '*' && next() == '/';
}

template <typename Source>
[[nodiscard]] std::int32_t ProbeHeader(const DUMMYDISPATCH& dispatch, KernelStream* stream,
                                       Source source, XpmHeaderInfo& info, XpmOptions options) {
  XpmSeek(dispatch, stream, SeekOrigin::Begin, source);
  if (!MatchOpeningComment(source)) return 0;
  // The match has consumed the comment's bytes. The character reader keeps its state outside
  // `source`, so both the stream and that state go back to the start before the values are read.
  XpmSeek(dispatch, stream, SeekOrigin::Begin, source);
  XpmResetReader();
  // Cleared only once the comment has matched: a failure before this leaves the caller's `info` as
  // it was, a later one leaves it at its defaults.
  info = XpmHeaderInfo{};

  ValuesText values;
  if (!XpmReadValuesText(source, values)) return 0;
  const ValuesLine line = XpmScanValues(values.view());
  ValuesGeometry geometry;
  if (!XpmCheckValues(line, geometry, options)) return 0;
  info.width = geometry.width;
  info.height = geometry.height;
  info.bitsPerPixel = geometry.bitsPerPixel;
  info.numColors = line.numColors;
  info.sizeMem = geometry.sizeMem;
  return 1;
}

}  // namespace

// Returns 1 with `info` filled, or 0. `dispatch.pRedirects` is dereferenced untested, so the
// caller must pass it non-null; a null `stream` just gives 0.
std::int32_t XpmProbeHeader(const DUMMYDISPATCH& dispatch, KernelStream* stream,
                            XpmHeaderInfo& info, XpmOptions options) {
  if (stream == nullptr) return 0;
  const Interfaces::KernelInterfaceRead read = dispatch.pRedirects->Read;
  if ((options & XpmOptionBlockReads) != 0) {
    // The source holds only a pointer to this buffer, which therefore has to live until
    // ProbeHeader returns.
    XpmReadBuffer buffer(read, stream, XpmReadBuffer::kSmallBlock);
    return ProbeHeader(dispatch, stream, XpmBlockReads{&buffer}, info, options);
  }
  return ProbeHeader(dispatch, stream, XpmByteReads{read, stream}, info, options);
}

// Every failure, a null `fd` included, comes back as ErrorFileFormat, and the host's record is
// written only after the probe succeeds.
ResultCode XpmGetInfo(const INFODISPATCH& record, XpmOptions options) {
  if (record.pInfo == nullptr || record.pRedirects == nullptr) return ResultCode::ErrorFileFormat;
  const DUMMYDISPATCH dispatch{record.pRedirects};
  XpmHeaderInfo info;
  if (XpmProbeHeader(dispatch, record.fd, info, options) == 0) return ResultCode::ErrorFileFormat;

  FILEINFO& out = *record.pInfo;
  out.Format = FormatXpm;
  out.Width = info.width;
  out.Height = info.height;
  out.BitsPerPixel = static_cast<std::int32_t>(info.bitsPerPixel);
  out.Order = 0;
  out.ViewPerspective = 1;
  out.SizeMem = info.sizeMem;
  return ResultCode::Success;
}

}  // namespace Quillon::Kernel::Codecs
