// SPDX-License-Identifier: MIT
// Helpers shared by the test suites: running a load or a save against the
// reference host's doubles and keeping what the codec delivered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillon-xpm/codec/load_failure.h"
#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/scripted_stream.h"

namespace Quillon::Testing {

// The codec's results as a host receives them, for comparing with what a
// request returned.
namespace Results {
using Quillon::Kernel::Codecs::ResultCode;
using Quillon::Kernel::Codecs::ToInt;
inline constexpr std::int32_t kSuccess = ToInt(ResultCode::Success);
inline constexpr std::int32_t kNoMemory = ToInt(ResultCode::ErrorNoMemory);
inline constexpr std::int32_t kFileRead = ToInt(ResultCode::ErrorFileRead);
inline constexpr std::int32_t kFileWrite = ToInt(ResultCode::ErrorFileWrite);
inline constexpr std::int32_t kFileFormat = ToInt(ResultCode::ErrorFileFormat);
inline constexpr std::int32_t kInvalidHeader = ToInt(ResultCode::ErrorInvalidHeader);
inline constexpr std::int32_t kFileOpen = ToInt(ResultCode::ErrorFileOpen);
inline constexpr std::int32_t kUnsupported = ToInt(ResultCode::ErrorUnsupportedImage);
}  // namespace Results

using Quillon::Kernel::RgbQuad;

struct LoadRun {
  std::int32_t result = 0;
  std::vector<Quillon::Host::RecordedRow> rows;
  bool palette_set = false;            // Q_SetBitmapNewPalette was called
  std::vector<RgbQuad> palette;        // what it received
  bool palette_cleared = false;        // the bitmap's pPalette, set before the load, is null
  Quillon::Host::StreamScript script;  // the stream's record (opens, closes, calls)
  Quillon::Kernel::Codecs::XpmLoadFailure failure;  // Codec::LastLoadFailure after the load
};

// Loads `script.data` through Codec::fltLoad of a codec with `options`, with
// the scripted stream. Rows are recorded `row_bytes` bytes each; the callback
// answers `stop_result` for row `stop_at_row`.
LoadRun RunLoad(Quillon::Host::StreamScript script, std::size_t row_bytes,
                std::int32_t stop_at_row = -1, std::int32_t stop_result = 0,
                Quillon::Kernel::Codecs::XpmOptions options = 0);

// The same for a text with nothing scripted.
LoadRun RunLoad(std::string_view xpm, std::size_t row_bytes,
                Quillon::Kernel::Codecs::XpmOptions options = 0);

// Expects the same rows in the same order: numbers, flags and bytes.
void ExpectSameRows(const std::vector<Quillon::Host::RecordedRow>& expected,
                    const std::vector<Quillon::Host::RecordedRow>& actual);

// Expects the same information answer, field by field.
void ExpectSameFileInfo(const Quillon::Kernel::Codecs::FILEINFO& expected,
                        const Quillon::Kernel::Codecs::FILEINFO& actual);

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Saves `bitmap` to `path` through the file stream with the reference host's
// row delegates and `flags` as the record's uFlags, by a codec created with
// `options`; fltSave's result.
[[nodiscard]] std::int32_t SaveFile(const std::string& path, Quillon::Host::Bitmap& bitmap,
                                    std::uint32_t flags = 0,
                                    Quillon::Kernel::Codecs::XpmOptions options = 0);

// What a host's load of a file did: the information request, then, when it
// succeeded, a bitmap of the size and depth it reported and the load into it.
struct FileLoad {
  std::int32_t info_result = 0;
  std::int32_t load_result = 0;  // 0 when the load did not run
  Quillon::Kernel::Codecs::FILEINFO info;
  std::unique_ptr<Quillon::Host::Bitmap> bitmap;  // null when the load did not run
};

// Loads `path` through the file stream as a host does, with a codec of
// `options`, rows stored with the reference host's StoreRow.
FileLoad LoadFile(const std::string& path, Quillon::Kernel::Codecs::XpmOptions options = 0);

}  // namespace Quillon::Testing
