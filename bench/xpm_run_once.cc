// SPDX-License-Identifier: MIT
// One request of the codec, for counting its instructions under callgrind:
//
//   xpm_run_once load-file FILE      fltLoad through the file stream
//   xpm_run_once load-memory FILE    fltLoad through the memory stream
//   xpm_run_once load-file-blocks FILE, load-memory-blocks FILE
//                                    the same by a codec with block reads
//   xpm_run_once save-file 8|24 OUT  fltSave of the generated image into OUT
//   xpm_run_once save-memory 8|24    fltSave of it into memory
//   xpm_run_once floor-load-file FILE, floor-load-memory FILE
//                                    the contract's floor of those loads
//                                    (contract_floor.h), in BenchFloorOnce
//
// prints the bytes of XPM text the request read or wrote. Only BenchRunOnce
// does the request; everything else is set up around it, so
//   valgrind --tool=callgrind --toggle-collect=BenchRunOnce xpm_run_once ...
// counts the request alone (--toggle-collect=BenchFloorOnce the floor). The load stores rows into a
// bitmap with StoreRow, as xpm_bench does.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "bench/bench_images.h"
#include "bench/contract_floor.h"
#include "bench/host_images.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/file_stream.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/wide_name.h"

using namespace Quillon::Kernel::Codecs;

extern "C" [[gnu::noinline]] std::int32_t BenchRunOnce(Codec* codec, DispatchRecord* request,
                                                       int save) {
  return save != 0 ? codec->fltSave(request) : codec->fltLoad(request);
}

extern "C" [[gnu::noinline]] std::uint64_t BenchFloorOnce(const KernelCodecsRedirects* redirects,
                                                          const wchar_t* name) {
  return Quillon::Bench::FloorLoad(*redirects, name);
}

namespace {

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s load-file FILE | load-memory FILE | load-file-blocks FILE | "
               "load-memory-blocks FILE | save-file 8|24 OUT | save-memory 8|24 | "
               "floor-load-file FILE | floor-load-memory FILE\n",
               program);
  return 2;
}

int Load(const std::string& path, bool memory_stream, XpmOptions options) {
  Quillon::Host::MemoryFile memory;
  memory.bytes = Quillon::Bench::ReadBytes(path);
  const std::unique_ptr<Quillon::Host::Bitmap> bitmap = Quillon::Bench::BitmapFor(memory.bytes);
  if (!bitmap) return 1;
  const KernelCodecsRedirects redirects =
      memory_stream ? Quillon::Host::MemoryRedirects(&memory) : Quillon::Host::FileRedirects();
  Quillon::Bench::LoadRequest request(path, redirects, *bitmap);
  Codec codec(options);
  if (BenchRunOnce(&codec, request.get(), 0) != ToInt(ResultCode::Success)) return 1;
  std::printf("%zu\n", memory.bytes.size());
  return 0;
}

int Floor(const std::string& path, bool memory_stream) {
  Quillon::Host::MemoryFile memory;
  memory.bytes = Quillon::Bench::ReadBytes(path);
  const KernelCodecsRedirects redirects =
      memory_stream ? Quillon::Host::MemoryRedirects(&memory) : Quillon::Host::FileRedirects();
  const std::wstring name = Quillon::Host::WideName(path);
  const std::uint64_t sum = BenchFloorOnce(&redirects, name.c_str());
  if (sum == 0 && !memory.bytes.empty()) return 1;
  std::printf("%zu\n", memory.bytes.size());
  return 0;
}

int Save(Quillon::Bench::SaveKind kind, const char* out) {
  const std::unique_ptr<Quillon::Host::Bitmap> bitmap = Quillon::Bench::SaveBitmap(kind);
  if (!bitmap) return 1;
  Quillon::Host::MemoryFile memory;
  const KernelCodecsRedirects redirects =
      out == nullptr ? Quillon::Host::MemoryRedirects(&memory) : Quillon::Host::FileRedirects();
  Quillon::Bench::SaveRequest request(out == nullptr ? "memory.xpm" : out, redirects, *bitmap);
  Codec codec;
  if (BenchRunOnce(&codec, request.get(), 1) != ToInt(ResultCode::Success)) return 1;
  std::error_code ignored;
  std::printf("%ju\n", out == nullptr ? std::uintmax_t{memory.bytes.size()}
                                      : std::filesystem::file_size(out, ignored));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage(argv[0]);
  const std::string mode = argv[1];
  if (mode == "load-file" || mode == "load-memory" || mode == "load-file-blocks" ||
      mode == "load-memory-blocks") {
    const XpmOptions options = mode.ends_with("-blocks") ? XpmOptionBlockReads : XpmOptionsNone;
    return argc == 3 ? Load(argv[2], mode.starts_with("load-memory"), options) : Usage(argv[0]);
  }
  if (mode == "floor-load-file" || mode == "floor-load-memory") {
    return argc == 3 ? Floor(argv[2], mode == "floor-load-memory") : Usage(argv[0]);
  }
  const bool to_file = mode == "save-file";
  if ((!to_file && mode != "save-memory") || argc != (to_file ? 4 : 3)) return Usage(argv[0]);
  const std::string depth = argv[2];
  if (depth != "8" && depth != "24") return Usage(argv[0]);
  return Save(
      depth == "8" ? Quillon::Bench::SaveKind::kPalette256 : Quillon::Bench::SaveKind::kTrueColor24,
      to_file ? argv[3] : nullptr);
}
