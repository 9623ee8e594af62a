// SPDX-License-Identifier: MIT
// The codec's three requests as xpmconv makes them. Each command opens its
// input once (Quillon::Host::InputFile); the information request and the load
// read that one open file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/input_file.h"
#include "tools/output/output_file.h"

namespace Quillon::Tools {

using Quillon::Kernel::Codecs::Codec;
using Quillon::Kernel::Codecs::FILEINFO;
using Quillon::Kernel::Codecs::FILEREADCALLBACK;
using Quillon::Kernel::Codecs::XpmOptions;

// The codec's answer when memory ran out.
inline constexpr std::int32_t kNoMemory =
    Quillon::Kernel::Codecs::ToInt(Quillon::Kernel::Codecs::ResultCode::ErrorNoMemory);

struct InfoAnswer {
  std::int32_t result = 0;
  FILEINFO info;
};

// Opens `input` at `path` ("-" for standard input). False with what the
// commands say in `error`: what the system says of the file ("No such file
// or directory", "is a directory"), and "cannot open: REASON" when the
// system ran out of descriptors or memory, which says nothing of the file.
[[nodiscard]] bool OpenInput(Quillon::Host::InputFile& input, const std::string& path,
                             std::string& error);

// What the values string of `input` declares besides the geometry the
// information request answers with. Nullopt when xpmconv finds no values
// string of four numbers at the start of an XPM file.
struct DeclaredValues {
  std::uint64_t colors = 0;
  std::uint64_t chars_per_pixel = 0;
};
[[nodiscard]] std::optional<DeclaredValues> Declared(const Quillon::Host::InputFile& input);

// How the codec created with `options` loads a file whose values string
// declares `values`, as its loader tells the forms apart: at most 256 colors
// as a palette; more in the byte-coded form, which with
// XpmOptionTrueColorLoad is only the form the writer writes (65535, 16777215
// or 4294967295 colors at 2 characters per pixel) and otherwise every file of
// more than 256 colors; the other files of more than 256 colors, with that
// option, as ordinary true color.
enum class LoadForm : std::uint8_t { kPalette, kByteCoded, kTrueColor };
[[nodiscard]] LoadForm FormOf(const DeclaredValues& values, XpmOptions options) noexcept;

// The information request on a new stream over `input`, as a host asks
// before it prepares a bitmap.
[[nodiscard]] InfoAnswer AskInfo(Codec& codec, const Quillon::Host::InputFile& input);

// What a load answered, and how far it got: the rows its row callback took
// (answered 1 for), counted by Load whatever the callback is, and whether the
// bitmap held a palette afterwards (a palette image's color lines were read;
// pass a bitmap without one, nColors 0).
struct LoadAnswer {
  std::int32_t result = 0;
  std::int64_t rows = 0;
  bool palette = false;
  // The load's reading stopped at LoadBound (the input ran on past it), or
  // its stream could not be made for want of memory.
  bool cut = false;
  std::uint64_t bound = 0;
  bool no_memory = false;
  // Why the codec says the load failed (Codec::LastLoadFailure).
  Quillon::Kernel::Codecs::XpmLoadFailure failure;
};

// The most bytes a load of `input` reads, given `info`, the information
// request's answer: what no XPM file of that image that xpmconv takes runs
// past (twice its pixel codes, and for an ordinary file of more than 256
// colors its color lines of their code and 64 bytes each, 64 bytes a row for
// the quotes, commas and comments about them, and 1 MiB for the rest), so
// that an input that runs
// on without end is refused once it cannot be one. No bound when `info`
// holds no image.
[[nodiscard]] std::uint64_t LoadBound(const Quillon::Host::InputFile& input, const FILEINFO& info);

// The load of `input` (named `path` in the dispatch record), with `info`
// holding the information request's answer; `callback` gets `user_data`.
// It reads no more than LoadBound of the input.
[[nodiscard]] LoadAnswer Load(Codec& codec, const std::string& path,
                              const Quillon::Host::InputFile& input,
                              Quillon::Kernel::BitmapHandle& bitmap, FILEINFO& info,
                              FILEREADCALLBACK callback, void* user_data);

// Saves into `output` through `record`'s own bitmap and save delegates; its
// name and redirects are set here. `name` is the dispatch record's pszFile,
// from which the writer takes the array name. `write_error` receives the
// errno of a failed write, 0 when none failed.
[[nodiscard]] std::int32_t Save(Codec& codec, const std::string& name, const OutputFile& output,
                                Quillon::Kernel::Codecs::SAVEDISPATCH& record, int& write_error);

// Empty unless a read of `input` failed, or a stream over it could not be
// opened (no descriptor or memory left); else "cannot read: REASON", for an
// input that cannot seek "cannot read after N bytes: REASON", and "out of
// memory" when memory ran out.
[[nodiscard]] std::string ReadFailure(const Quillon::Host::InputFile& input);

// What a failed information request says: "not an XPM file: ErrorFileFormat
// (-9)", or, for a file that opens as XPM, "values string longer than 80
// characters: ErrorFileFormat (-9)" or 'unusable values string "0 0 1 1":
// ErrorFileFormat (-9)'; ReadFailure when a read failed.
[[nodiscard]] std::string InfoFailure(const Quillon::Host::InputFile& input, std::int32_t result);

// What a failed load says. With the codec's options (XpmOptionTrueColorLoad
// among `options`), what the codec's load-failure record tells: 'cannot
// load: undefined pixel code "xy" at row 12, pixel 40', "cannot load: the
// data ends in row 12 of 48" (rows and pixels counted from 0), "... before
// row 12 of 48", "... in color line 3 of 5", "cannot load: no usable values
// line". Otherwise "cannot load: ErrorFileRead (-7)" and where, from
// the rows delivered before the failure and the height `info` announced:
// "at row 12 of 48" (12 rows came, rows counted from 0), and for an input that
// cannot seek and has ended, "; the input ended after N bytes"; "in the color lines"
// when no row and no palette came, and for the byte-coded form, which hands
// over no palette, "in the color lines or at row 0 of 48"; why, when
// the file declares more than 256 colors without being the byte-coded form;
// ReadFailure when a read failed; or, for an input that cannot seek, which
// LoadRefusal does not read ahead, PixelCodesMissing when it says something
// (asked last of such an input: it lets go of the bytes it reads); and for a
// load cut at its bound, "cannot load: the input runs on past N bytes, ...".
// Without XpmOptionTrueColorLoad among `options` (the codec's) a file of
// more than 256 colors is read in the byte-coded form; with it an ordinary
// one is read as such.
[[nodiscard]] std::string LoadFailure(const Quillon::Host::InputFile& input,
                                      const LoadAnswer& answer, const FILEINFO& info,
                                      XpmOptions options);

// Empty when a load of `input` may go ahead, else why to-png and check refuse
// it before loading: an ordinary file of more than 256 colors ("cannot load:
// 300 colors; ordinary XPM files with more than 256 colors are not
// supported"), else, for a file that can seek, PixelCodesMissing. Neither
// keeps the image, so its size is no reason.
[[nodiscard]] std::string LoadRefusal(const Quillon::Host::InputFile& input, const FILEINFO& info,
                                      XpmOptions options);

// Empty when `input` is long enough to hold the pixel codes that `info`
// implies (a load never needs more memory than the file can fill), else what
// to-png says to refuse it, with what the input held: "the file has N", or
// for an input that cannot seek "the input ended after N bytes". An input
// that cannot seek is read ahead only as far as those pixel codes reach.
[[nodiscard]] std::string PixelCodesMissing(const Quillon::Host::InputFile& input,
                                            const FILEINFO& info, XpmOptions options);

}  // namespace Quillon::Tools
