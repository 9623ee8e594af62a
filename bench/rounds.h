// SPDX-License-Identifier: MIT
// The pieces of xpm_rounds: one request of work, set up outside any timing,
// done by the codec, by the host contract's floor (contract_floor.h) or by
// libXpm. The codec's and the floor's are made in rounds_codec.cc, libXpm's
// in rounds_libxpm.cc, which alone includes the X11 headers (they define
// Success, None and other plain names that the codec's headers use too).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bench/bench_images.h"

namespace Quillon::Bench {

// Does the work once; false when it failed. Empty when there is no such
// work (libXpm does not read the byte-coded form, and saves only to files).
using Work = std::function<bool()>;

// Loads of the XPM file at `path`, through the memory stream (the file's
// bytes read beforehand) or the file stream; libXpm's through
// XpmCreateXpmImageFromBuffer or XpmReadFileToXpmImage, XpmFreeXpmImage
// included.
// The codec's load is made by a codec of `options` (block reads, say).
[[nodiscard]] Work CodecLoad(const std::string& path, bool memory,
                             std::uint32_t options = 0);
[[nodiscard]] Work FloorLoadWork(const std::string& path, bool memory);
[[nodiscard]] Work PeerLoad(const std::string& path, bool memory);

// Saves of the generated image into memory or into the file `path`; the
// floor writes the pieces of the codec's own save; libXpm writes files only.
[[nodiscard]] Work CodecSave(SaveKind kind, bool memory, const std::string& path);
[[nodiscard]] Work FloorSaveWork(SaveKind kind, bool memory, const std::string& path);
[[nodiscard]] Work PeerSave(SaveKind kind, const std::string& path);

}  // namespace Quillon::Bench
