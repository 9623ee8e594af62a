// Save speed: a 2048 by 2048 bitmap, at 8 bits with 256 colors (two-character
// codes) and at 24 bits (six characters a pixel), written through the memory
// stream and through the file stream. Bytes processed are the bytes of XPM
// text written.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "codec/codec.h"
#include "codec/result_code.h"
#include "host/bitmap.h"
#include "host/file_stream.h"
#include "host/memory_stream.h"
#include "host/row_io.h"
#include "host/wide_name.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Kernel::RgbQuad;

// Times whole saves of one generated bitmap, with the bitmap, the stream and the save record built
// once before the loop. The record holds bare pointers to the name, redirects and bitmap, so those
// locals must outlive the last save. After the loop the size of the output is read back, turned
// into throughput, and the temporary file is removed.
constexpr std::int32_t kSide = 2048;

enum class Target { kMemory, kFile };

std::unique_ptr<Bitmap> MakeBitmap(std::int32_t bits) {
  auto bitmap = std::make_unique<Bitmap>();
  if (!bitmap->Allocate(bits, kSide, kSide)) return nullptr;
  // The fixed seed gives every run the same pixels and palette, so timings of separate runs
  // compare like with like.
  std::mt19937 random(7);
  for (std::int32_t y = 0; y < kSide; ++y) {
    std::uint8_t* row = bitmap->Row(y);
    // At 8 bits a row is at least 2048 random bytes, each a valid index because the palette has
    // 256 entries; at 24 bits the bytes are color channels.
    for (std::size_t i = 0; i < bitmap->RowBytes(); ++i)
      row[i] = static_cast<std::uint8_t>(random());
  }
  if (bits == 8) {
    std::vector<RgbQuad> palette(256);
    for (RgbQuad& entry : palette) {
      // Braces evaluate left to right, so the three draws land in the same fields with any
      // compiler.
      entry = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
               static_cast<std::uint8_t>(random()), 0};
    }
    if (!bitmap->SetPalette(palette)) return nullptr;
  }
  return bitmap;
}

void BM_Save(benchmark::State& state, std::int32_t bits, Target target) {
  const std::unique_ptr<Bitmap> bitmap = MakeBitmap(bits);
  if (!bitmap) {
    state.SkipWithError("cannot make the bitmap");
    return;
  }
  Quillon::Host::MemoryFile memory;
  // The process id keeps benchmarks running at the same time from writing one another's file.
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("xpm_save_bench_" + std::to_string(::getpid()) + ".xpm");
  const std::wstring name = Quillon::Host::WideName(path.string());
  const KernelCodecsRedirects redirects = target == Target::kMemory
                                              ? Quillon::Host::MemoryRedirects(&memory)
                                              : Quillon::Host::FileRedirects();
  SAVEDISPATCH save;
  save.pszFile = name.c_str();
  save.pRedirects = &redirects;
  save.pBitmap = bitmap.get();
  save.SaveFileInit = Quillon::Host::ReferenceSaveFileInit;
  save.SaveFileGetRows = Quillon::Host::ReferenceSaveFileGetRows;
  save.SaveFileClean = Quillon::Host::ReferenceSaveFileClean;
  Codec codec;

  for (auto _ : state) {
    if (codec.fltSave(&save) != ToInt(ResultCode::Success)) {
      state.SkipWithError("save failed");
      // Leaves the loop rather than the function, so that the file is still removed below.
      break;
    }
  }
  std::error_code ignored;
  const std::uintmax_t written =
      target == Target::kMemory ? memory.bytes.size() : std::filesystem::file_size(path, ignored);
  // One save's size times the iterations, which holds because each iteration writes the same
  // bitmap afresh. The pixel codes alone are 2048 * 2048 * 2 = 8,388,608 bytes at 8 bits and three
  // times that at 24.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(written));
  state.counters["file_bytes"] = static_cast<double>(written);
  // Also runs for the memory target, where there is no file; the error_code overload reports
  // trouble without throwing.
  std::filesystem::remove(path, ignored);
}

BENCHMARK_CAPTURE(BM_Save, Palette256_Memory, 8, Target::kMemory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, Palette256_File, 8, Target::kFile)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, TrueColor24_Memory, 24, Target::kMemory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, TrueColor24_File, 24, Target::kFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
