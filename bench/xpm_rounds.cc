// SPDX-License-Identifier: MIT
// The codec against the host contract's floor and libXpm, in one process
// that alternates them in every round: the noise of a shared machine falls
// on all three alike, which separate programs timed in turns cannot promise
// (two runs of those gave the same figure as 1.70x and 4.23x libXpm).
//
//   xpm_rounds [--rounds N] [--ms M] DIR
//
// DIR holds xpm_gen_inputs' files. For each piece of work (a load of each
// image through the memory and the file stream, by a plain codec and by one
// with block reads, a save of each generated image into memory and into a
// file) every round runs the codec, the floor
// and libXpm, where they have that work, one after the other, in the order
// reversed every other round, each as many times as makes about M
// milliseconds (20) of the codec's; each is timed in the thread's CPU time.
// A round gives the ratios of the floor's and libXpm's times to the codec's
// (above 1: the codec is faster); the table gives their medians over N
// rounds (15), the lowest and highest, and each goal's verdict. The exit
// status is 1 when a goal is not met.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/rounds.h"
#include "quillon-xpm/codec/options.h"

namespace {

using namespace Quillon::Bench;

constexpr std::uint32_t kBlockReads = Quillon::Kernel::Codecs::XpmOptionBlockReads;

double ThreadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One piece of work done three ways, with what the codec must reach: at
// least `floor_goal` times the floor's speed, `peer_goal` times libXpm's
// (0: no goal).
struct Contest {
  std::string work;
  std::string image;
  Work codec;
  Work floor;
  Work peer;
  double floor_goal = 0;
  double peer_goal = 0;
  int repeats = 1;
  std::vector<double> to_floor;  // a ratio a round
  std::vector<double> to_peer;
};

// Seconds of thread CPU time for `repeats` runs of `work`; negative when a
// run failed.
double Time(const Work& work, int repeats) {
  const double start = ThreadSeconds();
  for (int i = 0; i < repeats; ++i) {
    if (!work()) return -1;
  }
  return ThreadSeconds() - start;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "1.23x (1.10-1.31)" of a ratio's rounds, "-" for none.
std::string Shown(const std::vector<double>& ratios) {
  if (ratios.empty()) return "-";
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.2fx (%.2f-%.2f)", Median(ratios), *low, *high);
  return text;
}

// "" when met, else what falls short, for one goal.
std::string Judged(const std::vector<double>& ratios, double goal, const char* what) {
  if (goal <= 0) return "";
  if (ratios.empty()) return std::string(what) + "? ";
  const double median = Median(ratios);
  if (median >= goal) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%s %.2fx short ", what, goal / median);
  return text;
}

std::vector<Contest> Contests(const std::filesystem::path& dir, const std::string& scratch) {
  const std::string large[] = {"2048x2048_64colors_1cpp", "2048x2048_256colors_2cpp",
                               "1024x1024_256named_2cpp"};
  const std::string icon(kIconName);
  const std::string byte_coded(kByteCodedName);
  std::vector<Contest> contests;
  // Goals: loads through memory against the floor (0.95 at one character a
  // pixel, 0.90 at two and for the byte-coded image, the icon within 1.3x
  // the floor's time), loads through files against libXpm (1.5x, the icon
  // too), saves through memory against the floor (0.90), saves through files
  // against libXpm (2x at 8 bits, 3x at 24). The same loads by a codec with
  // block reads ("blocks"), which the host's Read of any count allows: 2.5x
  // the floor through memory (the icon 1.5x), 4x libXpm through files (the
  // icon, whose fixed costs weigh most, 1.5x, as without blocks).
  for (const bool blocks : {false, true}) {
    for (const bool memory : {true, false}) {
      for (const std::string& image : {large[0], large[1], large[2], icon, byte_coded}) {
        const std::string path = (dir / (image + ".xpm")).string();
        Contest c;
        c.work = std::string(memory ? "load mem" : "load file") + (blocks ? " blocks" : "");
        c.image = image;
        c.codec = CodecLoad(path, memory, blocks ? kBlockReads : 0);
        c.floor = FloorLoadWork(path, memory);
        if (image != byte_coded) c.peer = PeerLoad(path, memory);
        if (memory && blocks) {
          c.floor_goal = image == icon ? 1.5 : 2.5;
        } else if (memory) {
          c.floor_goal = image.ends_with("_1cpp") ? 0.95 : image == icon ? 1 / 1.3 : 0.90;
        } else if (image != byte_coded) {
          c.peer_goal = blocks && image != icon ? 4 : 1.5;
        }
        contests.push_back(std::move(c));
      }
    }
  }
  for (const bool memory : {true, false}) {
    for (const SaveKind kind : {SaveKind::kPalette256, SaveKind::kTrueColor24}) {
      Contest c;
      c.work = memory ? "save mem" : "save file";
      c.image = SaveName(kind);
      c.codec = CodecSave(kind, memory, scratch + "_codec.xpm");
      c.floor = FloorSaveWork(kind, memory, scratch + "_floor.xpm");
      if (memory) {
        c.floor_goal = 0.90;
      } else {
        c.peer = PeerSave(kind, scratch + "_peer.xpm");
        c.peer_goal = kind == SaveKind::kPalette256 ? 2 : 3;
      }
      contests.push_back(std::move(c));
    }
  }
  return contests;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  double target_ms = 20;
  int arg = 1;
  for (; arg + 1 < argc; arg += 2) {
    const std::string option = argv[arg];
    if (option == "--rounds") {
      rounds = std::max(1, std::atoi(argv[arg + 1]));
    } else if (option == "--ms") {
      target_ms = std::max(1.0, std::atof(argv[arg + 1]));
    } else {
      break;
    }
  }
  if (arg + 1 != argc) {
    std::fprintf(stderr, "usage: %s [--rounds N] [--ms M] DIR\n", argv[0]);
    return 2;
  }
  const std::string scratch =
      (std::filesystem::temp_directory_path() / ("xpm_rounds_" + std::to_string(::getpid())))
          .string();
  std::vector<Contest> contests = Contests(argv[arg], scratch);

  // Each way once, and the repeats that make the codec's time about the target.
  for (Contest& c : contests) {
    if (!c.codec) {
      std::fprintf(stderr, "%s: cannot set up the codec's %s of %s\n", argv[0], c.work.c_str(),
                   c.image.c_str());
      return 1;
    }
    for (const Work* work : {&c.codec, &c.floor, &c.peer}) {
      if (*work && Time(*work, 1) < 0) {
        std::fprintf(stderr, "%s: %s of %s failed\n", argv[0], c.work.c_str(), c.image.c_str());
        return 1;
      }
    }
    const double once = std::max(Time(c.codec, 1), 1e-7);
    c.repeats = static_cast<int>(std::clamp(std::ceil(target_ms * 1e-3 / once), 1.0, 1e6));
  }
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
    for (Contest& c : contests) {
      std::vector<const Work*> order = {&c.codec, &c.floor, &c.peer};
      if (round % 2 == 1) std::reverse(order.begin(), order.end());
      double codec = 0, floor = 0, peer = 0;
      for (const Work* work : order) {
        if (!*work) continue;
        const double seconds = Time(*work, c.repeats);
        (work == &c.codec ? codec : work == &c.floor ? floor : peer) = seconds;
      }
      if (codec <= 0) continue;
      if (c.floor) c.to_floor.push_back(floor / codec);
      if (c.peer) c.to_peer.push_back(peer / codec);
    }
  }
  std::error_code ignored;
  for (const char* end : {"_codec.xpm", "_floor.xpm", "_peer.xpm"}) {
    std::filesystem::remove(scratch + end, ignored);
  }

  std::printf("%-16s %-26s %-22s %-22s %-5s %-5s %s\n", "", "image", "xpm/floor (low-high)",
              "xpm/lib (low-high)", "goal", "goal", "verdict");
  std::printf("%-16s %-26s %-22s %-22s %-5s %-5s\n", "", "", "speed", "speed", "floor", "lib");
  bool met = true;
  for (const Contest& c : contests) {
    std::string verdict =
        Judged(c.to_floor, c.floor_goal, "floor") + Judged(c.to_peer, c.peer_goal, "lib");
    if (!verdict.empty()) met = false;
    if (verdict.empty()) verdict = c.floor_goal > 0 || c.peer_goal > 0 ? "met" : "-";
    const auto goal = [](double g) {
      char text[16];
      std::snprintf(text, sizeof text, g > 0 ? "%.2f" : "-", g);
      return std::string(text);
    };
    std::printf("%-16s %-26s %-22s %-22s %-5s %-5s %s\n", c.work.c_str(), c.image.c_str(),
                Shown(c.to_floor).c_str(), Shown(c.to_peer).c_str(), goal(c.floor_goal).c_str(),
                goal(c.peer_goal).c_str(), verdict.c_str());
  }
  std::printf("\nspeed ratios: the other's thread CPU time over the codec's for the same work, "
              "the median of %d rounds\n(each round runs all three in turns, the order reversed "
              "every other round); the icon's floor goal 0.77 is 1.3x the floor's time.\n",
              rounds);
  return met ? 0 : 1;
}
