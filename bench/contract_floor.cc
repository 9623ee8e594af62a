// SPDX-License-Identifier: MIT
#include "bench/contract_floor.h"

namespace Quillon::Bench {

// Four calls a turn, each followed by its own end-of-data branch: the fastest
// loop shape found (see contract_floor.h).
std::uint64_t FloorLoad(const KernelCodecsRedirects& redirects, const wchar_t* name) {
  using namespace Quillon::Kernel::Codecs;
  KernelStream* stream =
      redirects.Open(redirects.pContext, name, FileMode::Open, FileAccess::Read, FileShare::Read);
  // A failed open returns 0, which is also the sum of an empty stream, so the result alone does
  // not tell them apart.
  if (stream == nullptr) return 0;
  (void)redirects.Seek(stream, 0, SeekOrigin::End);
  (void)redirects.Seek(stream, 0, SeekOrigin::Begin);
  // Held in a local so that the loop need not fetch the pointer from redirects again after each
  // opaque call.
  const Interfaces::KernelInterfaceRead read = redirects.Read;
  std::uint64_t sum = 0;
  std::uint8_t byte = 0;
  for (;;) {
    if (read(stream, &byte, 1) != 1) break;
    sum += byte;
    if (read(stream, &byte, 1) != 1) break;
    sum += byte;
    if (read(stream, &byte, 1) != 1) break;
    sum += byte;
    if (read(stream, &byte, 1) != 1) break;
    sum += byte;
  }
  (void)redirects.Close(stream);
  return sum;
}

// Nothing checks the length of text: it must hold all the pieces, as it does when SplitSave cut
// them from the same text. Two rows of two 1-byte pixels take 1+2+3 and 1+2+5 bytes, 14 after the
// header.
void FloorSave(const KernelCodecsRedirects& redirects, const wchar_t* name,
               const SavePieces& pieces, const char* text) {
  using namespace Quillon::Kernel::Codecs;
  KernelStream* stream = redirects.Open(redirects.pContext, name, FileMode::Create,
                                        FileAccess::ReadWrite, FileShare::Read);
  if (stream == nullptr) return;
  const Interfaces::KernelInterfaceWrite write = redirects.Write;
  for (const std::uint32_t length : pieces.header) {
    (void)write(stream, text, length);
    text += length;
  }
  const std::uint32_t pixel = pieces.pixel;
  for (std::uint32_t y = 0; y < pieces.height; ++y) {
    (void)write(stream, text, 1);
    ++text;
    for (std::uint32_t x = 0; x < pieces.width; ++x, text += pixel)
      (void)write(stream, text, pixel);
    // The last row skips the separator, leaving text at the 5-byte terminator written after the
    // loop.
    if (y + 1 < pieces.height) {
      (void)write(stream, text, 3);
      text += 3;
    }
  }
  (void)write(stream, text, 5);
  (void)redirects.Close(stream);
}

}  // namespace Quillon::Bench
