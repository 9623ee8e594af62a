// SPDX-License-Identifier: MIT
// The worst case of the pixel-code table's byte-sum hash next to its best:
// 256 three-character codes that all have the same byte sum (one bucket, one
// chain of 256 entries) against 256 whose sums are 256 consecutive numbers
// (one entry a bucket). The files are alike in everything else, so the
// difference is the chain walk; it stays bounded, since no chain holds more
// entries than a file has color lines.
//
//   Find/<spread>         CodeTableFind of each of the 256 codes in turn
//   Load/<spread>/<side>  fltLoad of a side x side image of 256 colors
//
// Both report the time a code or pixel takes (pixel_time, in seconds).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"
#include "reader/code_table.h"

namespace {

using namespace Quillon::Kernel::Codecs;

enum class Spread { kOneBucket, kAllBuckets };

constexpr char kLowest = '#';  // printable, above the quote
constexpr char kHighest = '~';

std::vector<std::string> Codes(Spread spread) {
  std::vector<std::string> codes;
  if (spread == Spread::kOneBucket) {
    for (char a = kLowest; a <= kHighest && codes.size() < 256; ++a) {
      for (char b = kLowest; b <= kHighest && codes.size() < 256; ++b) {
        const int c = 3 * 'P' - a - b;
        if (c >= kLowest && c <= kHighest) codes.push_back({a, b, static_cast<char>(c)});
      }
    }
    return codes;
  }
  // Sums 3 * '#' + k for k = 0 to 255: 256 different buckets of 257.
  constexpr int kSpan = kHighest - kLowest;
  for (int k = 0; k < 256; ++k) {
    int rest = k;
    std::string code;
    for (int i = 0; i < 3; ++i) {
      const int step = rest < kSpan ? rest : kSpan;
      code += static_cast<char>(kLowest + step);
      rest -= step;
    }
    codes.push_back(code);
  }
  return codes;
}

void BM_Find(benchmark::State& state, Spread spread) {
  const std::vector<std::string> codes = Codes(spread);
  if (Quillon::Xpm::CodeTableCreate() != 1) {
    state.SkipWithError("no table");
    return;
  }
  for (std::size_t k = 0; k < codes.size(); ++k) {
    Quillon::Xpm::CodeEntry entry;
    codes[k].copy(entry.code, Quillon::Xpm::kCodeMax);
    entry.index = static_cast<std::uint8_t>(k);
    if (Quillon::Xpm::CodeTableInsert(entry) != 1) state.SkipWithError("no memory");
  }
  for (auto _ : state) {
    for (const std::string& code : codes) {
      benchmark::DoNotOptimize(Quillon::Xpm::CodeTableFind(code.c_str()));
    }
  }
  Quillon::Xpm::CodeTableDestroy();
  state.counters["pixel_time"] = benchmark::Counter(
      static_cast<double>(codes.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::int32_t IgnoreRow(FILEINFO*, Quillon::Kernel::BitmapHandle*, std::uint8_t*, std::uint32_t,
                       std::int32_t, std::int32_t, void*) {
  return 1;
}

void BM_Load(benchmark::State& state, Spread spread) {
  const std::vector<std::string> codes = Codes(spread);
  const auto side = static_cast<std::size_t>(state.range(0));
  std::string text = "/* XPM */\nstatic char *worst[] = {\n\"" + std::to_string(side) + " " +
                     std::to_string(side) + " 256 3\",\n";
  for (const std::string& code : codes) text += "\"" + code + " c #808080\",\n";
  for (std::size_t y = 0; y < side; ++y) {
    text += "\"";
    for (std::size_t x = 0; x < side; ++x) text += codes[(x * 7 + y * 13) % 256];
    text += "\",\n";
  }
  text += "};\n";
  Quillon::Host::MemoryFile file;
  file.bytes.assign(text.begin(), text.end());
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(&file);
  Quillon::Host::Bitmap bitmap;
  FILEINFO info;
  LOADDISPATCH record =
      Quillon::Host::MakeLoadRecord(L"worst.xpm", &redirects, &bitmap, &info, IgnoreRow);
  Codec codec;
  for (auto _ : state) {
    if (codec.fltLoad(&record) != ToInt(ResultCode::Success)) {
      state.SkipWithError("load failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["pixel_time"] = benchmark::Counter(
      static_cast<double>(side * side),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(BM_Find, OneBucket, Spread::kOneBucket);
BENCHMARK_CAPTURE(BM_Find, AllBuckets, Spread::kAllBuckets);
BENCHMARK_CAPTURE(BM_Load, OneBucket, Spread::kOneBucket)->Arg(64)->Arg(512);
BENCHMARK_CAPTURE(BM_Load, AllBuckets, Spread::kAllBuckets)->Arg(64)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
