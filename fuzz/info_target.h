// SPDX-License-Identifier: MIT
// The information request on arbitrary bytes, as the host makes it: on a
// stream it has opened itself (a memory stream over the input), which the
// codec must neither close nor keep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"

namespace Quillon::Fuzz {

// Every field set, so that a request that writes any of them is seen.
inline constexpr FILEINFO kUntouchedInfo{-101, -102, -103, -104, -105, -106, -107};

[[nodiscard]] inline bool SameInfo(const FILEINFO& a, const FILEINFO& b) noexcept {
  return a.Format == b.Format && a.Width == b.Width && a.Height == b.Height &&
         a.BitsPerPixel == b.BitsPerPixel && a.Order == b.Order &&
         a.ViewPerspective == b.ViewPerspective && a.SizeMem == b.SizeMem;
}

// One information request on `bytes` by a codec of `options`; its result, and
// `info` as it left it.
[[nodiscard]] inline std::int32_t RequestInfo(std::span<const std::uint8_t> bytes, FILEINFO& info,
                                              Quillon::Kernel::Codecs::XpmOptions options = 0) {
  using Quillon::Kernel::Codecs::Codec;
  using Quillon::Kernel::Codecs::INFODISPATCH;
  host_counts = {};
  const KernelCodecsRedirects redirects = CountingRedirects(nullptr);
  KernelStream* stream = Quillon::Host::OpenMemoryReader(bytes);
  XPM_FUZZ_CHECK(stream != nullptr);
  INFODISPATCH record = Quillon::Host::MakeInfoRecord(&info, stream, &redirects);
  Codec codec(options);
  const std::int32_t result = codec.fltInfo(&record);
  // The stream is the host's: the request opens nothing and closes nothing.
  XPM_FUZZ_CHECK(host_counts.opens == 0 && host_counts.closes == 0);
  (void)Quillon::Host::StreamClose(stream);
  return result;
}

// The checks of one request, by a codec of `options`; its answer in `info`.
inline std::int32_t CheckInfo(std::span<const std::uint8_t> bytes,
                              Quillon::Kernel::Codecs::XpmOptions options, FILEINFO& info) {
  info = kUntouchedInfo;
  const std::int32_t result = RequestInfo(bytes, info, options);
  XPM_FUZZ_CHECK(result == 1 || result == -9);
  if (result == -9) {
    XPM_FUZZ_CHECK(SameInfo(info, kUntouchedInfo));
    return result;
  }
  XPM_FUZZ_CHECK(info.Format == Quillon::Kernel::Codecs::FormatXpm);
  XPM_FUZZ_CHECK(info.BitsPerPixel == 8 || info.BitsPerPixel == 16 || info.BitsPerPixel == 24 ||
                 info.BitsPerPixel == 32);
  XPM_FUZZ_CHECK(info.Order == 0 && info.ViewPerspective == 1);
  // Only sizes a load accepts are described, and SizeMem is their padded
  // size, which then fits.
  XPM_FUZZ_CHECK(info.Width >= 1 && info.Width <= 32767 && info.Height >= 1 &&
                 info.Height <= 32767);
  const auto bits = static_cast<std::uint64_t>(info.BitsPerPixel);
  const std::uint64_t row = ((bits * static_cast<std::uint64_t>(info.Width) + 31) >> 3) & ~3ull;
  XPM_FUZZ_CHECK(static_cast<std::uint64_t>(info.SizeMem) ==
                 row * static_cast<std::uint64_t>(info.Height));

  // The reader's state is reset by every probe: a second request on a fresh
  // stream gives the same answer.
  FILEINFO again = kUntouchedInfo;
  XPM_FUZZ_CHECK(RequestInfo(bytes, again, options) == 1 && SameInfo(again, info));
  return result;
}

inline int InfoTarget(const std::uint8_t* data, std::size_t size) {
  using namespace Quillon::Kernel::Codecs;
  const InputCopy input(data, size);
  FILEINFO plain;
  const std::int32_t plain_result = CheckInfo(input.span(), XpmOptionsNone, plain);
  // With the full-color options only a file of more than 256 colors that is
  // not in the written byte-coded form is described otherwise: at 32 bits,
  // or refused for a size the load would not take at 32 bits.
  FILEINFO full;
  const std::int32_t full_result = CheckInfo(input.span(), XpmOptionsFullColor, full);
  if (full_result == 1 && full.BitsPerPixel != 32) {
    XPM_FUZZ_CHECK(plain_result == 1 && SameInfo(plain, full));
  }
  if (plain_result == 1 && plain.BitsPerPixel == 8) {
    XPM_FUZZ_CHECK(full_result == 1 && SameInfo(plain, full));
  }
  return 0;
}

}  // namespace Quillon::Fuzz
