// SPDX-License-Identifier: MIT
// Why a load failed, in words: the codec's load-failure record as the message
// of the OSError a Pillow user sees.
#pragma once

#include <cstdint>
#include <string>

#include "quillon-xpm/codec/load_failure.h"

namespace Quillon::Python {

// The message for a load that returned `result` and left `failure`. Pixels
// are named (x, y) from the top left, as Pillow names them; color lines are
// counted from 1.
[[nodiscard]] std::string LoadFailureText(const Quillon::Kernel::Codecs::XpmLoadFailure& failure,
                                          std::int32_t result);

}  // namespace Quillon::Python
