// SPDX-License-Identifier: MIT
// from-png holds rows, not images: an 8192 x 8192 PNG of 1-bit gray (64 MiB
// of pixels, a few kilobytes of file) converts in a few megabytes, read by
// name and through a pipe, whose PNG bytes are kept for the second reading.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

constexpr std::uint32_t kSide = 8192;
constexpr long kLimitKib = 32 * 1024;

// Stripes of four pixels, shifted by a pixel every row, drawn a row at a time.
PngFile Stripes() {
  PngFile png;
  png.width = png.height = kSide;
  png.bit_depth = 1;
  png.color_type = PNG_COLOR_TYPE_GRAY;
  png.draw = [](std::uint32_t y, std::uint8_t* row) {
    std::fill_n(row, kSide / 8, static_cast<std::uint8_t>(0xF0F0u >> (y % 8)));
  };
  return png;
}

// The first `bytes` bytes of a file. The saved files are read only in part,
// and compared a piece at a time: xpmconv is started from this process, and
// until it runs its own program it counts this process's memory as its own.
std::string Head(const std::string& path, std::size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  std::string head(bytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(bytes));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

// Whether two files hold the same bytes after their first `skip_a` and `skip_b`.
bool SameTail(const std::string& a, std::size_t skip_a, const std::string& b, std::size_t skip_b) {
  std::ifstream in_a(a, std::ios::binary);
  std::ifstream in_b(b, std::ios::binary);
  in_a.seekg(static_cast<std::streamoff>(skip_a));
  in_b.seekg(static_cast<std::streamoff>(skip_b));
  std::vector<char> piece_a(1 << 16);
  std::vector<char> piece_b(1 << 16);
  for (;;) {
    in_a.read(piece_a.data(), static_cast<std::streamsize>(piece_a.size()));
    in_b.read(piece_b.data(), static_cast<std::streamsize>(piece_b.size()));
    if (in_a.gcount() != in_b.gcount()) return false;
    if (!std::equal(piece_a.begin(), piece_a.begin() + in_a.gcount(), piece_b.begin())) {
      return false;
    }
    if (in_a.gcount() == 0) return true;
  }
}

// The saved file's values, colors and first pixels.
void ExpectStripes(const std::string& path) {
  const std::string text = Head(path, 4096);
  EXPECT_NE(text.find("\"   8192   8192   2            1\""), std::string::npos);
  const std::size_t pixels = text.find("/* pixels */\n\"");
  ASSERT_NE(pixels, std::string::npos);
  const std::string first = text.substr(pixels + 14, 8);
  EXPECT_TRUE(first == "....####" || first == "####....") << first;
}

TEST(XpmconvPngMemoryTest, LargeImageConvertsInRows) {
  const std::string dir = TestDir();
  ASSERT_TRUE(WritePngFile(dir + "/stripes.png", Stripes()));
  const std::string png = ReadFileBytes(dir + "/stripes.png");  // some kilobytes

  {
    SCOPED_TRACE("by name");
    SpawnedXpmconv run(dir, {"from-png", "stripes.png", "file.xpm"});
    const SpawnedXpmconv::Ending ending = run.Wait(8 * kLimitKib);
    EXPECT_EQ(ending.status, 0) << ending.err;
    EXPECT_EQ(ending.err, "");
    EXPECT_LT(ending.max_rss_kib, kLimitKib) << "peak resident memory in KiB";
    ExpectStripes(dir + "/file.xpm");
  }
  {
    SCOPED_TRACE("through a pipe");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    SpawnedXpmconv run(dir, {"from-png", "-", "piped.xpm"}, "", ends[0]);
    ::close(ends[0]);
    std::thread feeder([&] {
      std::size_t written = 0;
      while (written < png.size()) {
        const ssize_t n = ::write(ends[1], png.data() + written, png.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
      ::close(ends[1]);
    });
    const SpawnedXpmconv::Ending ending = run.Wait(8 * kLimitKib);
    feeder.join();
    EXPECT_EQ(ending.status, 0) << ending.err;
    EXPECT_LT(ending.max_rss_kib, kLimitKib) << "peak resident memory in KiB";
    // The same file but for the array's name.
    EXPECT_EQ(Head(dir + "/piped.xpm", 30), "/* XPM */\nstatic char *piped[]");
    EXPECT_TRUE(SameTail(dir + "/piped.xpm", 30, dir + "/file.xpm", 29));
  }
  fs::remove(dir + "/file.xpm");
  fs::remove(dir + "/piped.xpm");
}

}  // namespace
