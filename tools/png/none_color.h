// SPDX-License-Identifier: MIT
// The color the codec loads "None" as, and whose palette entries it saves as
// "None" when the save flag XpmSaveNoneColor is set: to-png makes its palette
// entries transparent, from-png gives it to the transparent pixels.
#pragma once

#include <cstdint>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/pixel_layout.h"

namespace Quillon::Tools {

inline constexpr Quillon::Host::Rgba kNoneColor{Kernel::Codecs::XpmNoneColor.rgbRed,
                                                Kernel::Codecs::XpmNoneColor.rgbGreen,
                                                Kernel::Codecs::XpmNoneColor.rgbBlue, 255};

// What from-png writes an opaque pixel of kNoneColor as, which would read
// back transparent: the color one step of blue away.
inline constexpr Quillon::Host::Rgba kNoneMoved{kNoneColor.red, kNoneColor.green,
                                                static_cast<std::uint8_t>(kNoneColor.blue + 1), 255};

}  // namespace Quillon::Tools
