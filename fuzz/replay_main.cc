// SPDX-License-Identifier: MIT
// Runs a fuzz target on files without libFuzzer, so that any compiler's
// sanitizer build replays the corpus and the crashers:
//
//   xpm_fuzz_replay TARGET PATH...
//
// Each PATH is a file or a folder of files (read in name order); a missing
// folder counts as empty, since the crashers of a target may not exist yet.
// A broken invariant stops the program where the target traps.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> InputsUnder(const fs::path& path) {
  std::error_code error;
  if (fs::is_regular_file(path, error)) return {path};
  std::vector<fs::path> files;
  if (!fs::is_directory(path, error)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: xpm_fuzz_replay TARGET PATH...\n");
    return 2;
  }
  const std::string_view name = argv[1];
  const auto* target =
      std::find_if(std::begin(Quillon::Fuzz::kTargets), std::end(Quillon::Fuzz::kTargets),
                   [&](const auto& t) { return t.name == name; });
  if (target == std::end(Quillon::Fuzz::kTargets)) {
    std::fprintf(stderr, "xpm_fuzz_replay: no target %s\n", argv[1]);
    return 2;
  }
  std::size_t replayed = 0;
  for (int i = 2; i < argc; ++i) {
    for (const fs::path& file : InputsUnder(argv[i])) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "xpm_fuzz_replay: cannot read %s\n", file.c_str());
        return 1;
      }
      (void)target->run(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  std::printf("%s: %zu inputs replayed\n", argv[1], replayed);
  return 0;
}
