// SPDX-License-Identifier: MIT
// Load and save speed of the codec, in bytes of XPM text a second, paired by
// name with libxpm_bench (paired_benchmarks.h):
//
//   Load/Memory/<file>  fltLoad through the memory stream over the file's bytes
//   Load/File/<file>    fltLoad through the file stream
//   Save/Memory/<image> fltSave of a generated 2048 by 2048 bitmap into memory
//   Save/File/<image>   the same into a file in the temporary directory
//   Floor/<any of them> the contract's floor of that work (contract_floor.h):
//                       the same host stream calls and nothing else
//   Clock               the core's cycles a second (items_per_second), from
//                       a chain of dependent additions
//
// for every XPM file named on the command line, after benchmark's own flags:
//   xpm_bench [--benchmark_...] FILE...
//
// A load is what a host does once it knows the image: fltInfo runs once
// beforehand to size the bitmap, and the timed fltLoad stores every row into
// that bitmap with the reference host's StoreRow. The file's bytes are read
// once, outside the timing. A save's bytes are those of the text it writes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "bench/bench_images.h"
#include "bench/contract_floor.h"
#include "bench/host_images.h"
#include "bench/paired_benchmarks.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/file_stream.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/wide_name.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Bench::SaveKind;
using Quillon::Bench::Via;
using Quillon::Host::Bitmap;

void BM_Load(benchmark::State& state, const std::string& path, Via via) {
  Quillon::Host::MemoryFile memory;
  memory.bytes = Quillon::Bench::ReadBytes(path);
  const std::unique_ptr<Bitmap> bitmap = Quillon::Bench::BitmapFor(memory.bytes);
  if (!bitmap) {
    state.SkipWithError("not an XPM file the codec reads");
    return;
  }
  const KernelCodecsRedirects redirects = via == Via::kMemory
                                              ? Quillon::Host::MemoryRedirects(&memory)
                                              : Quillon::Host::FileRedirects();
  Quillon::Bench::LoadRequest request(path, redirects, *bitmap);
  Codec codec;
  for (auto _ : state) {
    if (codec.fltLoad(request.get()) != ToInt(ResultCode::Success)) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(bitmap->Row(0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(memory.bytes.size()));
}

void BM_Save(benchmark::State& state, SaveKind kind, Via via) {
  const std::unique_ptr<Bitmap> bitmap = Quillon::Bench::SaveBitmap(kind);
  if (!bitmap) {
    state.SkipWithError("cannot make the bitmap");
    return;
  }
  Quillon::Host::MemoryFile memory;
  const std::filesystem::path path = Quillon::Bench::ScratchPath("xpm_bench", kind, ::getpid());
  const KernelCodecsRedirects redirects = via == Via::kMemory
                                              ? Quillon::Host::MemoryRedirects(&memory)
                                              : Quillon::Host::FileRedirects();
  Quillon::Bench::SaveRequest request(path.string(), redirects, *bitmap);
  Codec codec;
  for (auto _ : state) {
    if (codec.fltSave(request.get()) != ToInt(ResultCode::Success)) {
      state.SkipWithError("save failed");
      break;
    }
  }
  std::error_code ignored;
  const std::uintmax_t written =
      via == Via::kMemory ? memory.bytes.size() : std::filesystem::file_size(path, ignored);
  std::filesystem::remove(path, ignored);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(written));
  state.counters["text_bytes"] = static_cast<double>(written);
}

KernelCodecsRedirects RedirectsFor(Via via, Quillon::Host::MemoryFile* memory) {
  return via == Via::kMemory ? Quillon::Host::MemoryRedirects(memory)
                             : Quillon::Host::FileRedirects();
}

void BM_FloorLoad(benchmark::State& state, const std::string& path, Via via) {
  Quillon::Host::MemoryFile memory;
  memory.bytes = Quillon::Bench::ReadBytes(path);
  const KernelCodecsRedirects redirects = RedirectsFor(via, &memory);
  const std::wstring name = Quillon::Host::WideName(path);
  for (auto _ : state) benchmark::DoNotOptimize(Quillon::Bench::FloorLoad(redirects, name.c_str()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(memory.bytes.size()));
}

// The pieces are those of the codec's own save of the image, taken once
// outside the timing.
void BM_FloorSave(benchmark::State& state, SaveKind kind, Via via) {
  const std::unique_ptr<Bitmap> bitmap = Quillon::Bench::SaveBitmap(kind);
  Quillon::Host::MemoryFile text;
  const KernelCodecsRedirects to_memory = Quillon::Host::MemoryRedirects(&text);
  Quillon::Bench::SaveRequest request("floor.xpm", to_memory, *bitmap);
  Codec codec;
  Quillon::Bench::SavePieces pieces;
  if (!bitmap || codec.fltSave(request.get()) != ToInt(ResultCode::Success) ||
      !Quillon::Bench::SplitSave(text.bytes, static_cast<std::uint32_t>(bitmap->Width),
                                 static_cast<std::uint32_t>(bitmap->Height), pieces)) {
    state.SkipWithError("cannot lay out the save");
    return;
  }
  Quillon::Host::MemoryFile memory;
  const std::filesystem::path path = Quillon::Bench::ScratchPath("xpm_floor", kind, ::getpid());
  const std::wstring name = Quillon::Host::WideName(path.string());
  const KernelCodecsRedirects redirects = RedirectsFor(via, &memory);
  const char* bytes = reinterpret_cast<const char*>(text.bytes.data());
  for (auto _ : state) Quillon::Bench::FloorSave(redirects, name.c_str(), pieces, bytes);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.bytes.size()));
}

void BM_Clock(benchmark::State& state) {
  constexpr std::uint64_t kTurns = 10000;  // 10^6 additions
  for (auto _ : state) Quillon::Bench::AddChain(kTurns);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kTurns * 100));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("Clock", BM_Clock)->UseRealTime();
  Quillon::Bench::RegisterPaired(argc, argv, BM_Load, BM_Save, true, BM_FloorLoad, BM_FloorSave);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
