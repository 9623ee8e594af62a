// SPDX-License-Identifier: MIT
// Whole commands timed side by side: every round runs each command once, in
// turns whose order is reversed every other round, so that the machine's
// load falls on all alike; each gives its CPU time (user and system, of all
// its processes), its wall time and its peak resident memory, from wait4.
//
//   tool_rounds [--rounds N] [--before CMD] NAME=CMD...
//
// CMD runs through /bin/sh; --before runs (untimed) before every command,
// to empty an output folder, say. Prints one line a command and round,
//   NAME <tab> round <tab> cpu_ms <tab> wall_ms <tab> max_rss_kib
// and fails when a command fails.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
  bool ok = false;
  double cpu_ms = 0;
  double wall_ms = 0;
  long max_rss_kib = 0;
};

double Now() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

Run Shell(const std::string& command) {
  Run run;
  std::string copy = command;
  char sh[] = "/bin/sh";
  char dash_c[] = "-c";
  char* argv[] = {sh, dash_c, copy.data(), nullptr};
  const double start = Now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return run;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return run;
  run.wall_ms = Now() - start;
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) * 1e-3;
  };
  run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  run.max_rss_kib = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  std::string before;
  std::vector<std::pair<std::string, std::string>> commands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--before" && i + 1 < argc) {
      before = argv[++i];
    } else if (const std::size_t equals = arg.find('='); equals != std::string::npos && equals > 0) {
      commands.emplace_back(arg.substr(0, equals), arg.substr(equals + 1));
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--before CMD] NAME=CMD...\n", argv[0]);
      return 2;
    }
  }
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::size_t> order(commands.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (round % 2 == 1) std::reverse(order.begin(), order.end());
    for (const std::size_t i : order) {
      if (!before.empty() && !Shell(before).ok) {
        std::fprintf(stderr, "%s: failed: %s\n", argv[0], before.c_str());
        return 1;
      }
      const Run run = Shell(commands[i].second);
      if (!run.ok) {
        std::fprintf(stderr, "%s: %s failed: %s\n", argv[0], commands[i].first.c_str(),
                     commands[i].second.c_str());
        return 1;
      }
      std::printf("%s\t%d\t%.3f\t%.3f\t%ld\n", commands[i].first.c_str(), round + 1, run.cpu_ms,
                  run.wall_ms, run.max_rss_kib);
    }
  }
  return 0;
}
