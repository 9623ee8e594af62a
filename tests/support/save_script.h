// SPDX-License-Identifier: MIT
// The writer's tests' host: save delegates that wrap the reference host's,
// do what a test scripts (fail SaveFileInit or a row, leave other flags,
// change a row after it is delivered) and note what the writer asked of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/scripted_stream.h"

namespace Quillon::Testing {

struct HostScript {
  std::int32_t init_result = 1;         // other than 1: Init fails with it, allocating nothing
  std::uint32_t init_flags = 0xC0DE;    // the flags Init leaves
  std::size_t fail_rows_at = SIZE_MAX;  // this GetRows call (0-based) fails ...
  std::int32_t rows_result = 0;         // ... answering this
  // Called after each GetRows call with the call's number (0-based) and the
  // row it delivered, which it may change.
  std::function<void(std::size_t call, std::uint8_t* row, std::size_t bytes)> change_row;

  std::uint32_t flags_given = 0;  // the flags Init received
  std::vector<std::uint32_t> rows_asked;
  int inits = 0;
  int cleans = 0;
  Quillon::Host::StreamScript* stream = nullptr;  // Init and Clean are noted in its calls
};

struct SaveRun {
  Quillon::Kernel::Codecs::ResultCode result = Quillon::Kernel::Codecs::ResultCode::Success;
  std::uint32_t flags_after = 0;  // the record's uFlags after the save
  Quillon::Host::StreamScript stream;
  HostScript host;
};

// XpmSave of `bitmap` (which may be null) with `options`, the record's uFlags
// `flags`, through the scripted stream and host.
SaveRun Save(Quillon::Kernel::BitmapHandle* bitmap, const wchar_t* name = L"pic.xpm",
             HostScript host = {}, Quillon::Host::StreamScript stream = {},
             std::uint32_t flags = 0x11,
             Quillon::Kernel::Codecs::XpmOptions options = Quillon::Kernel::Codecs::XpmOptionsNone);

// Gives `bitmap` the pixels `bytes`, row after row, each row as the host
// delivers it. An 8-bit bitmap gets `colors` palette entries: entry k has red
// k, green 255 - k and blue 3k (mod 256), and reserved byte 0.
void Fill(Quillon::Host::Bitmap& bitmap, std::int32_t bits, std::int32_t width, std::int32_t height,
          const std::vector<std::uint8_t>& bytes, std::int32_t colors = 0, std::int32_t view = 1);

}  // namespace Quillon::Testing
