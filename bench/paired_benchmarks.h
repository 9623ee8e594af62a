// SPDX-License-Identifier: MIT
// The benchmark names xpm_bench and libxpm_bench share, so that their results
// pair up line by line:
//
//   Load/Memory/<file stem>   Load/File/<file stem>   for every file given
//   Save/Memory/<image>       Save/File/<image>       for the generated images
//
// Each program supplies the work behind the names; times are real time. The
// codec's program adds the floor of the same work (contract_floor.h) under
// Floor/..., each right after the benchmark it bounds.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <type_traits>

#include "bench/bench_images.h"

namespace Quillon::Bench {

enum class Via { kMemory, kFile };

// Takes what benchmark::Initialize left in argv as XPM files. `load` is
// called as load(state, path, via), `save` as save(state, kind, via); a
// program without a memory save passes memory_saves false. `floor_load` and
// `floor_save`, called the same way, are registered as Floor/<name> beside
// each; nullptr leaves them out.
template <typename Load, typename Save, typename FloorLoad = std::nullptr_t,
          typename FloorSave = std::nullptr_t>
void RegisterPaired(int argc, char** argv, Load load, Save save, bool memory_saves,
                    FloorLoad floor_load = nullptr, FloorSave floor_save = nullptr) {
  const auto add = [](const std::string& name, auto work, auto what, Via via) {
    if constexpr (!std::is_same_v<decltype(work), std::nullptr_t>) {
      benchmark::RegisterBenchmark(name.c_str(), work, what, via)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  };
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    const std::string stem = std::filesystem::path(path).stem().string();
    for (const Via via : {Via::kMemory, Via::kFile}) {
      const std::string name = (via == Via::kMemory ? "Load/Memory/" : "Load/File/") + stem;
      add(name, load, path, via);
      add("Floor/" + name, floor_load, path, via);
    }
  }
  for (const SaveKind kind : {SaveKind::kPalette256, SaveKind::kTrueColor24}) {
    for (const Via via : {Via::kMemory, Via::kFile}) {
      if (via == Via::kMemory && !memory_saves) continue;
      const std::string name =
          std::string(via == Via::kMemory ? "Save/Memory/" : "Save/File/") + SaveName(kind);
      add(name, save, kind, via);
      add("Floor/" + name, floor_save, kind, via);
    }
  }
}

// A scratch file for a save, in the temporary directory.
[[nodiscard]] inline std::filesystem::path ScratchPath(const std::string& program, SaveKind kind,
                                                       int pid) {
  return std::filesystem::temp_directory_path() /
         (program + "_" + std::to_string(pid) + "_" + SaveName(kind) + ".xpm");
}

}  // namespace Quillon::Bench
