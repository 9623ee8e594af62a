// SPDX-License-Identifier: MIT
// The codec's three requests as xpmconv makes them. Each command opens its
// input once (Quillon::Host::InputFile); the information request and the load
// read that one open file.
#pragma once

#include <cstdint>
#include <string>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/input_file.h"
#include "tools/output_file.h"

namespace Quillon::Tools {

using Quillon::Kernel::Codecs::Codec;
using Quillon::Kernel::Codecs::FILEINFO;
using Quillon::Kernel::Codecs::FILEREADCALLBACK;

struct InfoAnswer {
  std::int32_t result = 0;
  FILEINFO info;
};

// The information request on a new stream over `input`, as a host asks
// before it prepares a bitmap.
[[nodiscard]] InfoAnswer AskInfo(Codec& codec, const Quillon::Host::InputFile& input);

// The load of `input` (named `path` in the dispatch record), with `info`
// holding the information request's answer.
[[nodiscard]] std::int32_t Load(Codec& codec, const std::string& path,
                                const Quillon::Host::InputFile& input,
                                Quillon::Kernel::BitmapHandle& bitmap, FILEINFO& info,
                                FILEREADCALLBACK callback, void* user_data);

// Saves `bitmap` into `output`; `name` is the dispatch record's pszFile, from
// which the writer takes the array name. `write_error` receives the errno of
// a failed write, 0 when none failed.
[[nodiscard]] std::int32_t Save(Codec& codec, const std::string& name, const OutputFile& output,
                                Quillon::Host::Bitmap& bitmap, int& write_error);

// Empty unless a read of `input` failed (an input that cannot seek reads as
// far as asked, so a request can meet the failure); else "cannot read after
// N bytes: REASON".
[[nodiscard]] std::string ReadFailure(const Quillon::Host::InputFile& input);

// What a failed information request says: "not an XPM file: ErrorFileFormat
// (-9)", or, for a file that opens as XPM, 'unusable values string "0 0 1 1":
// ErrorFileFormat (-9)'; ReadFailure when a read failed.
[[nodiscard]] std::string InfoFailure(const Quillon::Host::InputFile& input, std::int32_t result);

// What a failed load says: "cannot load: ErrorFileRead (-7)", and why when the
// file declares more than 256 colors without being the byte-coded form; or
// ReadFailure when a read failed.
[[nodiscard]] std::string LoadFailure(const Quillon::Host::InputFile& input, std::int32_t result);

// Empty when `input` is long enough to hold the pixel codes that `info`
// implies (a load never needs more memory than the file can fill), else what
// to-png says to refuse it, with what the input held: "the file has N", or
// for an input that cannot seek "the input ended after N bytes". An input
// that cannot seek is read ahead only as far as those pixel codes reach.
[[nodiscard]] std::string PixelCodesMissing(const Quillon::Host::InputFile& input,
                                            const FILEINFO& info);

}  // namespace Quillon::Tools
