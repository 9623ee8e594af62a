// SPDX-License-Identifier: MIT
// Load speed in MB/s of XPM text, through the memory stream and through the
// file stream, for the shapes the loader meets: the large palette images with
// one- and two-character codes and the icon with "None" that the comparison
// loads too, and the byte-coded form of a 24-bit image, which only this
// codec reads. The inputs are generated here once per process from
// bench_images.h.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_images.h"
#include "bench/host_images.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/file_stream.h"
#include "quillon-xpm/host/memory_stream.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;

struct Input {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

Input MakeInput(std::string name, const std::string& text) {
  return {std::move(name), std::vector<std::uint8_t>(text.begin(), text.end())};
}

const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = [] {
    using namespace Quillon::Bench;
    std::vector<Input> all;
    for (const std::uint32_t colors : {256u, 64u}) {
      all.push_back(MakeInput(LargePaletteName(colors), LargePaletteText(colors)));
    }
    all.push_back(MakeInput(std::string(kIconName), IconText()));
    all.push_back(MakeInput(std::string(kByteCodedName), ByteCodedText()));
    return all;
  }();
  return inputs;
}

// Loads `input` through `redirects` as a host does once it knows the image:
// fltInfo sizes the bitmap outside the timing, and each timed fltLoad stores
// every row into it.
void RunLoads(benchmark::State& state, const Input& input, const std::string& path,
              const KernelCodecsRedirects& redirects) {
  const std::unique_ptr<Bitmap> bitmap = Quillon::Bench::BitmapFor(input.bytes);
  if (!bitmap) {
    state.SkipWithError("bitmap");
    return;
  }
  Quillon::Bench::LoadRequest request(path, redirects, *bitmap);
  Codec codec;
  for (auto _ : state) {
    if (codec.fltLoad(request.get()) != ToInt(ResultCode::Success)) {
      state.SkipWithError("load failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.bytes.size()));
  state.SetLabel(input.name);
}

void BM_LoadMemory(benchmark::State& state) {
  const Input& input = Inputs()[static_cast<std::size_t>(state.range(0))];
  Quillon::Host::MemoryFile file;
  file.bytes = input.bytes;
  RunLoads(state, input, "bench.xpm", Quillon::Host::MemoryRedirects(&file));
}

void BM_LoadFile(benchmark::State& state) {
  const Input& input = Inputs()[static_cast<std::size_t>(state.range(0))];
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("xpm_load_bench_" + std::to_string(::getpid()) + "_" + input.name + ".xpm");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.bytes.data()),
              static_cast<std::streamsize>(input.bytes.size()));
  }
  RunLoads(state, input, path.string(), Quillon::Host::FileRedirects());
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

BENCHMARK(BM_LoadMemory)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
