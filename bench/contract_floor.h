// SPDX-License-Identifier: MIT
// The floor of the host contract: the stream calls a load or a save cannot do
// without, and nothing else. A load of any codec bound by the contract asks
// the host's Read for one byte per call, through the function pointer of the
// redirects, until the data ends; a save hands every piece to the host's
// Write by itself. No decoding, no lookups, no rows: what remains is the
// indirect call, the host's few instructions, the return and the loop's
// branch. A codec's speed is measured against this, in the same run.
//
// The two loops live in contract_floor.cc, built twice: into the programs
// that link the codec statically, and as a shared module for the program
// that links the codec's shared module, so that each floor calls the host's
// Read from where that program's codec does. A call from a shared module
// into the host program spans a far distance in the address space, which
// this core predicts less well than a near call: measured in the same run,
// it is part of what a module pays, not the codec's doing.
//
// Why this loop is the floor: the host's Read keeps its position in the
// stream, so each call loads the pointer the previous call stored and stores
// it again; that chain through memory, with the call and the return around
// it, sets the pace (an empty callee is not faster), not the host's handful
// of instructions. How the calling loop is laid out still moves it: of the
// shapes measured on the bench machine, a plain `while (Read(...) == 1)`
// reached about 700 MB/s, the same with the byte zeroed before every call
// about 800, and the loop below, four calls a turn each followed by its own
// end-of-data branch, about 950 (two calls a turn, 930). It is the fastest
// one found, so it is the one the codec is held against.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Bench {

using Quillon::Kernel::Codecs::KernelCodecsRedirects;
using Quillon::Kernel::Codecs::KernelStream;

// Open as a load does it, Seek to the end and back, one Read per byte to the
// end of data, Close. The sum of the bytes keeps the reads alive.
[[nodiscard]] std::uint64_t FloorLoad(const KernelCodecsRedirects& redirects, const wchar_t* name);

// The Write calls of a save, piece by piece, over the text the save writes:
// each line of the header and of the color table, and per row the opening
// quote, one piece per pixel and the separator, then the terminator.
struct SavePieces {
  std::vector<std::uint32_t> header;  // lengths of the pieces before the rows
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  std::uint32_t pixel = 0;  // bytes of one pixel's piece
};

// The pieces of `text`, an XPM file of `width` by `height` pixels as the
// codec's writer lays it out (a line a piece up to "/* pixels */", then the
// rows, "\",\n" between them, "\"\n};\n" after the last). False when the text
// is not laid out that way.
[[nodiscard]] inline bool SplitSave(std::span<const std::uint8_t> text, std::uint32_t width,
                                    std::uint32_t height, SavePieces& pieces) {
  constexpr std::string_view kPixels = "/* pixels */\n";
  const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
  const std::size_t rows = all.find(kPixels);
  if (rows == std::string_view::npos || width == 0 || height == 0) return false;
  const std::size_t rows_begin = rows + kPixels.size();
  for (std::size_t at = 0; at < rows_begin;) {
    const std::size_t end = all.find('\n', at) + 1;
    pieces.header.push_back(static_cast<std::uint32_t>(end - at));
    at = end;
  }
  // Each row: its quote and pixels, then 3 bytes of separator (5 of
  // terminator after the last).
  const std::size_t row_text = all.size() - rows_begin - 3 * (height - 1) - 5;
  if (row_text % height != 0 || (row_text / height - 1) % width != 0) return false;
  pieces.height = height;
  pieces.width = width;
  pieces.pixel = static_cast<std::uint32_t>((row_text / height - 1) / width);
  return true;
}

// Open as a save does it, one Write per piece of `text`, Close.
void FloorSave(const KernelCodecsRedirects& redirects, const wchar_t* name,
               const SavePieces& pieces, const char* text);

// A chain of dependent additions, one cycle each on any core this runs on:
// `turns` times 100 of them. Timing it gives the core's clock in the same
// run, to turn speeds into cycles a byte.
inline void AddChain(std::uint64_t turns) {
#if defined(__x86_64__)
  std::uint64_t value = 0;
  for (std::uint64_t i = 0; i < turns; ++i) {
    asm volatile(".rept 100\n\tadd $1, %0\n\t.endr" : "+r"(value));
  }
#else
  (void)turns;
#endif
}

}  // namespace Quillon::Bench
