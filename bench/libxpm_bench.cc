// SPDX-License-Identifier: MIT
// The same work as xpm_bench, done by libXpm, under the same names so that
// the results pair up:
//
//   Load/Memory/<file>  XpmCreateXpmImageFromBuffer over the file's bytes
//   Load/File/<file>    XpmReadFileToXpmImage
//   Save/File/<image>   XpmWriteFileFromXpmImage into the temporary directory
//
// There is no Save/Memory: XpmCreateBufferFromXpmImage of libXpm 3.5.12 as
// Debian ships it answers XpmNoMemory for every image, a 48 by 48 icon that
// libXpm has just read included.
//
//   libxpm_bench [--benchmark_...] FILE...
//
// A load includes XpmFreeXpmImage of what it read: the image is libXpm's own
// allocation, as the bitmap is the host's in xpm_bench. Neither libXpm read
// resolves colors. The saved images are the generated ones of xpm_bench, as
// XpmImage records built outside the timing (libxpm_images.h). A save's bytes
// are those of the text it writes, so that speeds compare as bytes a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_images.h"
#include "bench/libxpm_images.h"
#include "bench/paired_benchmarks.h"

namespace {

using Quillon::Bench::OwnedXpmImage;
using Quillon::Bench::SaveKind;
using Quillon::Bench::Via;

void BM_Load(benchmark::State& state, const std::string& path, Via via) {
  // XpmCreateXpmImageFromBuffer wants a terminated, writable buffer.
  const std::vector<std::uint8_t> bytes = Quillon::Bench::ReadBytes(path);
  std::vector<char> buffer(bytes.begin(), bytes.end());
  const std::size_t size = buffer.size();
  buffer.push_back('\0');
  for (auto _ : state) {
    XpmImage image;
    const int status = via == Via::kMemory
                           ? XpmCreateXpmImageFromBuffer(buffer.data(), &image, nullptr)
                           : XpmReadFileToXpmImage(path.c_str(), &image, nullptr);
    if (status != XpmSuccess) {
      state.SkipWithError("libXpm read failed");
      break;
    }
    benchmark::DoNotOptimize(image.data);
    XpmFreeXpmImage(&image);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}

void BM_Save(benchmark::State& state, SaveKind kind, Via) {
  OwnedXpmImage image(kind);
  const std::filesystem::path path = Quillon::Bench::ScratchPath("libxpm_bench", kind, ::getpid());
  for (auto _ : state) {
    if (XpmWriteFileFromXpmImage(path.c_str(), image.get(), nullptr) != XpmSuccess) {
      state.SkipWithError("libXpm save failed");
      break;
    }
  }
  std::error_code ignored;
  const std::uintmax_t written = std::filesystem::file_size(path, ignored);
  std::filesystem::remove(path, ignored);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(written));
  state.counters["text_bytes"] = static_cast<double>(written);
  state.counters["colors"] = static_cast<double>(image.get()->ncolors);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Quillon::Bench::RegisterPaired(argc, argv, BM_Load, BM_Save, false);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
