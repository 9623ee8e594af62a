// SPDX-License-Identifier: MIT
// The color the codec loads "None" as, and whose palette entries it saves as
// "None" when the save flag XpmSaveNoneColor is set: to-png makes its palette
// entries transparent, from-png gives it to the transparent pixels.
#pragma once

#include "quillon-xpm/host/pixel_layout.h"

namespace Quillon::Tools {

inline constexpr Quillon::Host::Rgba kNoneColor{178, 192, 220, 255};

// What from-png writes an opaque pixel of kNoneColor as, which would read
// back transparent: the color one step of blue away.
inline constexpr Quillon::Host::Rgba kNoneMoved{178, 192, 221, 255};

}  // namespace Quillon::Tools
