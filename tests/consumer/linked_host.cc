// SPDX-License-Identifier: MIT
// A host linked against the codec, statically or against the shared module:
// it makes a Codec and reports on the files it is given.
//   linked_host FILE.xpm...
#include "samples_report.h"
#include <quillon-xpm/codec/codec.h>

int main(int argc, char** argv) {
  Quillon::Kernel::Codecs::Codec codec;
  return Quillon::Consumer::ReportSamples(codec, argc - 1, argv + 1);
}
