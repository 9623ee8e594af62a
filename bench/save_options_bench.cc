// SPDX-License-Identifier: MIT
// What the host options cost and give a save, each pair in one run:
//
//   SavePalette/Plain       the 2048 by 2048 palette image of 256 colors,
//   SavePalette/AllOptions  saved into memory by a codec with no option and
//                           by one with every option (palette saves must
//                           not be slower for them)
//   SaveTrueColor/ByteCoded the 24-bit photo saved in the byte-coded form
//   SaveTrueColor/Ordinary  and as an ordinary XPM file (XpmOptionTrueColorSave)
//
//   save_options_bench [--benchmark_...] [PHOTO.ppm]
//
// The photo is a binary PPM (P6, 8-bit samples); without one, the bench's
// generated 2048 by 2048 true-color image stands in. Run the pairs side by
// side, e.g. with --benchmark_repetitions=15
// --benchmark_enable_random_interleaving=true, and compare the medians. The
// counter text_bytes is the size of the file written.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "bench/host_images.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;

// A binary PPM as a 24-bit bitmap in the reference host's blue, green, red
// order; null when the file is not one.
std::unique_ptr<Bitmap> ReadPhoto(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  std::int32_t width = 0;
  std::int32_t height = 0;
  int maxval = 0;
  if (!(in >> magic >> width >> height >> maxval) || magic != "P6" || maxval != 255) return nullptr;
  in.get();
  auto bitmap = std::make_unique<Bitmap>();
  if (!bitmap->Allocate(24, width, height)) return nullptr;
  std::string row(bitmap->RowBytes(), '\0');
  for (std::int32_t y = 0; y < height; ++y) {
    if (!in.read(row.data(), static_cast<std::streamsize>(row.size()))) return nullptr;
    std::uint8_t* out = bitmap->Row(y);
    for (std::size_t i = 0; i < row.size(); i += 3) {
      out[i] = static_cast<std::uint8_t>(row[i + 2]);
      out[i + 1] = static_cast<std::uint8_t>(row[i + 1]);
      out[i + 2] = static_cast<std::uint8_t>(row[i]);
    }
  }
  return bitmap;
}

void BM_Save(benchmark::State& state, Bitmap* bitmap, XpmOptions options) {
  if (bitmap == nullptr) {
    state.SkipWithError("no bitmap");
    return;
  }
  Quillon::Host::MemoryFile memory;
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(&memory);
  Quillon::Bench::SaveRequest request("bench.xpm", redirects, *bitmap);
  Codec codec(options);
  for (auto _ : state) {
    if (codec.fltSave(request.get()) != ToInt(ResultCode::Success)) {
      state.SkipWithError("save failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(memory.bytes.size()));
  state.counters["text_bytes"] = static_cast<double>(memory.bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The reference host's pixels run blue, green, red.
  constexpr XpmOptions kAll = XpmOptionsKnown;
  constexpr XpmOptions kTrueColor = XpmOptionTrueColorSave | XpmOptionChannelsBgra;
  // Its entries opaque, as a host that tells alpha gives them: with told
  // alpha, alpha 0 would make every entry "None".
  static const std::unique_ptr<Bitmap> palette = [] {
    std::unique_ptr<Bitmap> bitmap =
        Quillon::Bench::SaveBitmap(Quillon::Bench::SaveKind::kPalette256);
    if (bitmap == nullptr) return bitmap;
    std::vector<Quillon::Kernel::RgbQuad> entries(bitmap->Palette().begin(),
                                                  bitmap->Palette().end());
    for (Quillon::Kernel::RgbQuad& entry : entries) entry.rgbReserved = 255;
    if (!bitmap->SetPalette(entries)) bitmap.reset();
    return bitmap;
  }();
  static const std::unique_ptr<Bitmap> photo =
      argc > 1 ? ReadPhoto(argv[1])
               : Quillon::Bench::SaveBitmap(Quillon::Bench::SaveKind::kTrueColor24);
  const auto add = [](const char* name, Bitmap* bitmap, XpmOptions options) {
    benchmark::RegisterBenchmark(name, BM_Save, bitmap, options)->Unit(benchmark::kMillisecond);
  };
  add("SavePalette/Plain", palette.get(), XpmOptionsNone);
  add("SavePalette/AllOptions", palette.get(), kAll);
  add("SaveTrueColor/ByteCoded", photo.get(), XpmOptionsNone);
  add("SaveTrueColor/Ordinary", photo.get(), kTrueColor);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
