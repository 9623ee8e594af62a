// SPDX-License-Identifier: MIT
// The work of the consumer hosts, whatever way they reach the codec: each
// file through the information request, a load into a bitmap of the size it
// reported and a save of that bitmap into memory, printed as one line of
// results and hashes, so that hosts linked statically, linked against the
// shared module and loading it with dlopen can be compared line by line.
#pragma once

#include <quillon-xpm/host/quillon_kernel.h>

namespace Quillon::Consumer {

// Prints one line per file on standard output; 0 when every request gave the
// answer a host expects, 1 otherwise.
int ReportSamples(Quillon::Kernel::Codecs::Interfaces::DefaultCodec& codec, int count,
                  char** files);

}  // namespace Quillon::Consumer
