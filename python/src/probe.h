// SPDX-License-Identifier: MIT
// The information request on a Python file object: the codec reads through a
// stream that asks the file for more only when it needs it, and keeps what it
// read, so that a load goes on from there without reading those bytes again.
#pragma once

#include <optional>
#include <string>

#include <pybind11/pybind11.h>

#include "python/src/load.h"

namespace Quillon::Python {

struct Probed {
  std::optional<XpmHeader> header;  // none: not an XPM file the codec takes
  std::string head;                 // every byte read from the file, from its start
};

// Runs the information request on what `read` (a file's read method) gives.
// An exception `read` raises reaches the caller once the request is over.
[[nodiscard]] Probed ProbeXpm(const pybind11::object& read);

}  // namespace Quillon::Python
