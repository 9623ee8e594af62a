// SPDX-License-Identifier: MIT
// A GdkPixbuf saved as an ordinary XPM file: a palette file when the image
// has at most 256 colors once every pixel whose alpha is below the threshold
// counts as the one transparent "None" color, a true-color file (one color
// line per distinct color) otherwise. The bytes go to a sink as the codec
// writes them, in pieces of up to 64 KiB.
#pragma once

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>

namespace Quillon::Pixbuf {

// The save option that sets the threshold, 0 to 256 (0: nothing transparent;
// 256: everything), 128 when not given.
inline constexpr char kAlphaThresholdOption[] = "alpha-threshold";
inline constexpr int kDefaultAlphaThreshold = 128;

// Takes `size` bytes; false (with *error set) stops the save.
using SaveSink = bool (*)(const char* bytes, std::size_t size, void* context, GError** error);

[[nodiscard]] bool SaveXpm(GdkPixbuf* pixbuf, gchar** option_keys, gchar** option_values,
                           SaveSink sink, void* sink_context, GError** error) noexcept;

}  // namespace Quillon::Pixbuf
