// SPDX-License-Identifier: MIT
// to-png as a user runs it, one whole process a conversion: for each XPM file
// given, each converter's shell command, timed side by side. The converters
// come as NAME=COMMAND arguments, COMMAND a shell command in which $IN and
// $OUT stand for the input and the PNG file to write:
//
//   to_png_bench [benchmark flags] new='xpmconv to-png "$IN" "$OUT"'
//                netpbm='xpmtoppm "$IN" | pnmtopng > "$OUT"' IN.xpm...
//
// Benchmarks are ToPng/<converter>/<file stem>, real time, one conversion an
// iteration; counters: cpu_ms, the processes' user and system time (a
// pipeline's processes added up), and png_bytes, the size written. Run with
// --benchmark_enable_random_interleaving and repetitions (bench/to_png_compare.sh
// does) so that the machine's noise falls on all converters alike.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Converter {
  std::string name;
  std::string command;
};

// Runs `command` through /bin/sh with IN and OUT in its environment; whether
// it exited with status 0, and its processes' CPU time in `cpu_seconds`.
bool RunShell(const std::string& command, const std::string& in, const std::string& out,
              double& cpu_seconds) {
  std::vector<std::string> env_strings = {"IN=" + in, "OUT=" + out};
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::string sh = "/bin/sh";
  std::string dash_c = "-c";
  std::string text = command;
  char* argv[] = {sh.data(), dash_c.data(), text.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, env.data()) != 0) return false;
  int status = 0;
  rusage usage{};
  // The shell's usage holds that of the processes it waited for.
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Convert(benchmark::State& state, const Converter& converter, const std::string& in,
             const std::string& out) {
  double cpu_total = 0;
  for (auto _ : state) {
    double cpu = 0;
    if (!RunShell(converter.command, in, out, cpu)) {
      state.SkipWithError(("failed: " + converter.command).c_str());
      return;
    }
    cpu_total += cpu;
  }
  std::error_code error;
  const auto bytes = std::filesystem::file_size(out, error);
  state.counters["png_bytes"] = error ? 0.0 : static_cast<double>(bytes);
  state.counters["cpu_ms"] =
      benchmark::Counter(1000 * cpu_total / static_cast<double>(state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<Converter> converters;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t equals = arg.find('=');
    if (equals != std::string::npos && arg.find('/') > equals) {
      converters.push_back({arg.substr(0, equals), arg.substr(equals + 1)});
    } else {
      inputs.push_back(arg);
    }
  }
  if (converters.empty() || inputs.empty()) {
    std::fprintf(stderr, "usage: %s [benchmark flags] NAME=COMMAND... IN.xpm...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out_dir = std::filesystem::temp_directory_path();
  for (const std::string& in : inputs) {
    const std::string stem = std::filesystem::path(in).stem().string();
    for (const Converter& converter : converters) {
      const std::string out =
          (out_dir / ("to_png_bench." + converter.name + "." + stem + ".png")).string();
      benchmark::RegisterBenchmark(("ToPng/" + converter.name + "/" + stem).c_str(),
                                   [converter, in, out](benchmark::State& state) {
                                     Convert(state, converter, in, out);
                                   })
          ->Iterations(1)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
