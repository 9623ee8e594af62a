// SPDX-License-Identifier: MIT
// The module's way to the codec: codecs made through the module's entry points
// (codec/module.h), the information request on bytes in memory, and the
// GError that tells why a request failed.
#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <span>

#include "quillon-xpm/codec/module.h"

namespace Quillon::Pixbuf {

using Quillon::Kernel::Codecs::Interfaces::DefaultCodec;

struct CodecDeleter {
  void operator()(DefaultCodec* codec) const noexcept { QuillonXpmDestroyCodec(codec); }
};
using CodecPtr = std::unique_ptr<DefaultCodec, CodecDeleter>;

// A codec with `options` and block reads (without them from a module that
// does not know them). Null when memory ran out.
[[nodiscard]] CodecPtr MakeCodec(Quillon::Kernel::Codecs::XpmOptions options) noexcept;

// A codec with the options a GdkPixbuf host takes: true color both ways, told
// alpha, X11's colors, red-green-blue-alpha pixels, block reads. Null when
// memory ran out.
[[nodiscard]] CodecPtr MakeFullColorCodec() noexcept;

// What the values line of an XPM file makes of its pixels as the full-color
// codec delivers them.
struct XpmShape {
  std::int32_t width = 0;
  std::int32_t height = 0;
  // 8: palette indexes; 32 with byte_coded false: red, green, blue, alpha.
  // byte_coded: the codec's own form for more than 256 colors, 16, 24 or 32
  // bits in the reference host's layout (host/pixel_layout.h).
  std::int32_t bits_per_pixel = 0;
  bool byte_coded = false;
};

// The information request on `bytes`: false when they do not (yet) hold an
// opening "/* XPM */" comment and a values line the codec takes.
[[nodiscard]] bool ProbeXpm(std::span<const std::uint8_t> bytes, XpmShape& shape) noexcept;

// Sets *error (when error is not null) for a failed load: the load's result
// code and the cause the codec recorded on this thread.
void SetLoadError(GError** error, std::int32_t result) noexcept;

}  // namespace Quillon::Pixbuf
