// SPDX-License-Identifier: MIT
// Every fuzz target by name, for the programs that run them without
// libFuzzer: the replay program and the replay test. The targets of
// xpmconv's PNG paths (XPM_FUZZ_XPMCONV) need xpmconv's commands linked,
// the gdk-pixbuf module's (XPM_FUZZ_PIXBUF) its code and gdk-pixbuf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/block_reads_target.h"
#include "fuzz/color_parser_target.h"
#include "fuzz/info_target.h"
#include "fuzz/load_target.h"
#include "fuzz/round_trip_target.h"
#ifdef XPM_FUZZ_XPMCONV
#include "fuzz/from_png_target.h"
#include "fuzz/to_png_target.h"
#endif
#ifdef XPM_FUZZ_PIXBUF
#include "fuzz/pixbuf_target.h"
#endif

namespace Quillon::Fuzz {

struct NamedTarget {
  std::string_view name;  // also the folder of its corpus and its crashers
  int (*run)(const std::uint8_t* data, std::size_t size);
};

inline constexpr NamedTarget kTargets[] = {
    {"info", InfoTarget},
    {"load", LoadTarget},
    {"color_parser", ColorSpecTarget},
    {"round_trip", RoundTripTarget},
    {"block_reads", BlockReadsTarget},
#ifdef XPM_FUZZ_XPMCONV
    {"from_png", FromPngTarget},
    {"to_png", ToPngTarget},
#endif
#ifdef XPM_FUZZ_PIXBUF
    {"pixbuf", PixbufTarget},
#endif
};

}  // namespace Quillon::Fuzz
