// SPDX-License-Identifier: MIT
// from-png holds rows, not images: an 8192 x 8192 PNG of 1-bit gray (64 MiB
// of pixels, a few kilobytes of file) converts in a few megabytes, read by
// name and through a pipe, whose PNG bytes are kept for the second reading;
// an interlaced one, decoded in bands, too. xpmconv is started from this
// process, which until it runs its own program counts this one's memory as
// its own: the test keeps no large image or file in memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/png_files.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace {

namespace fs = std::filesystem;
using namespace Quillon::Testing;

constexpr std::uint32_t kWidth = 8192;
constexpr long kLimitKib = 32 * 1024;

// The stripes' byte in row `y`: four pixels of each, a pixel further every row.
constexpr std::uint8_t StripeByte(std::uint32_t y) {
  return static_cast<std::uint8_t>(0xF0F0u >> (y % 8));
}

// Stripes of 1-bit gray, drawn a row at a time.
PngFile Stripes(std::uint32_t height, bool interlaced) {
  PngFile png;
  png.width = kWidth;
  png.height = height;
  png.bit_depth = 1;
  png.color_type = PNG_COLOR_TYPE_GRAY;
  png.interlaced = interlaced;
  png.draw = [](std::uint32_t y, std::uint8_t* row) { std::fill_n(row, kWidth / 8, StripeByte(y)); };
  return png;
}



// The saved file holds the stripes: its values, and every row, read a line
// at a time.
void ExpectStripes(const std::string& path, std::uint32_t height) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line) && line != "/* pixels */") {
    if (line.starts_with("\"   ")) {
      EXPECT_EQ(line, "\"   8192   " + std::to_string(height) + "   2            1\",");
    }
  }
  char white = 0;  // the code of a set bit: the first pixel's
  for (std::uint32_t y = 0; y < height; ++y) {
    ASSERT_TRUE(std::getline(in, line)) << "row " << y << " missing";
    ASSERT_EQ(line.size(), kWidth + 2 + (y + 1 < height ? 1 : 0)) << "row " << y;
    if (white == 0) white = line[1];
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const bool set = (StripeByte(y) >> (7 - x % 8) & 1) != 0;
      if ((line[1 + x] == white) != set) {
        ADD_FAILURE() << "pixel " << x << "," << y;
        return;
      }
    }
  }
}

// Runs from-png of `png` by name or through a pipe into `out`; its peak.
long FromPng(const std::string& dir, const std::string& png, bool piped, const std::string& out) {
  if (!piped) {
    SpawnedXpmconv run(dir, {"from-png", png, out});
    const SpawnedXpmconv::Ending ending = run.Wait(8 * kLimitKib);
    EXPECT_EQ(ending.status, 0) << ending.err;
    EXPECT_EQ(ending.err, "");
    return ending.max_rss_kib;
  }
  const std::string bytes = ReadFileBytes(dir + "/" + png);  // some kilobytes
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  SpawnedXpmconv run(dir, {"from-png", "-", out}, "", ends[0]);
  ::close(ends[0]);
  std::thread feeder([&] {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(ends[1], bytes.data() + written, bytes.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
  });
  const SpawnedXpmconv::Ending ending = run.Wait(8 * kLimitKib);
  feeder.join();
  EXPECT_EQ(ending.status, 0) << ending.err;
  EXPECT_EQ(ending.err, "");
  return ending.max_rss_kib;
}

struct LargeCase {
  const char* name;
  std::uint32_t height;
  bool interlaced;  // decoded in bands, the file read again for each
  bool piped;
};

const LargeCase kLarge[] = {
    {"ByName", 8192, false, false},
    {"ThroughAPipe", 8192, false, true},
    {"InterlacedByName", 4096, true, false},
    {"InterlacedThroughAPipe", 4096, true, true},
};

class XpmconvPngMemoryTest : public testing::TestWithParam<LargeCase> {};

TEST_P(XpmconvPngMemoryTest, LargeImageConvertsInRows) {
  const LargeCase& c = GetParam();
  const std::string dir = TestDir();
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory resident in its quarantine (an
  // interlaced file's first reading frees a band the next one allocates
  // again): the peak checked is the program's own.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string quarantine =
      (options != nullptr && *options != '\0' ? std::string(options) + ":" : std::string()) +
      "quarantine_size_mb=0";
  ASSERT_EQ(::setenv("ASAN_OPTIONS", quarantine.c_str(), 1), 0);
#endif
  ASSERT_TRUE(WritePngFile(dir + "/stripes.png", Stripes(c.height, c.interlaced)));
  EXPECT_LT(FromPng(dir, "stripes.png", c.piped, "out.xpm"), kLimitKib)
      << "peak resident memory in KiB";
  ExpectStripes(dir + "/out.xpm", c.height);
  fs::remove(dir + "/out.xpm");
}

INSTANTIATE_TEST_SUITE_P(Large, XpmconvPngMemoryTest, testing::ValuesIn(kLarge),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
