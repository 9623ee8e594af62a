// The benchmark names xpm_bench and libxpm_bench share, so that their results
// pair up line by line:
//
//   Load/Memory/<file stem>   Load/File/<file stem>   for every file given
//   Save/Memory/<image>       Save/File/<image>       for the generated images
//
// Each program supplies the work behind the names; times are real time.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_images.h"

namespace Quillon::Bench {

enum class Via { kMemory, kFile };

// Takes what benchmark::Initialize left in argv as XPM files. `load` is
// called as load(state, path, via), `save` as save(state, kind, via); a
// program without a memory save passes memory_saves false.
template <typename Load, typename Save>
void RegisterPaired(int argc, char** argv, Load load, Save save, bool memory_saves) {
  const auto add = [](const std::string& name, auto work, auto what, Via via) {
    benchmark::RegisterBenchmark(name.c_str(), work, what, via)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  };
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    const std::string stem = std::filesystem::path(path).stem().string();
    add("Load/Memory/" + stem, load, path, Via::kMemory);
    add("Load/File/" + stem, load, path, Via::kFile);
  }
  for (const SaveKind kind : {SaveKind::kPalette256, SaveKind::kTrueColor24}) {
    if (memory_saves) add(std::string("Save/Memory/") + SaveName(kind), save, kind, Via::kMemory);
    add(std::string("Save/File/") + SaveName(kind), save, kind, Via::kFile);
  }
}

// A scratch file for a save, in the temporary directory.
[[nodiscard]] inline std::filesystem::path ScratchPath(const std::string& program, SaveKind kind,
                                                       int pid) {
  return std::filesystem::temp_directory_path() /
         (program + "_" + std::to_string(pid) + "_" + SaveName(kind) + ".xpm");
}

}  // namespace Quillon::Bench
