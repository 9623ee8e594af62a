// SPDX-License-Identifier: MIT
// from-png holds rows, not images: an 8192 x 8192 PNG of 1-bit gray (64 MiB
// of pixels, a few kilobytes of file) converts in a few megabytes, read by
// name and through a pipe, whose PNG bytes are kept for the second reading;
// an interlaced one, decoded in bands, too. Through a pipe, chunks that
// libpng skips are not kept beyond a bound. xpmconv is started from this
// process, which until it runs its own program counts this one's memory as
// its own: the test keeps no large image or file in memory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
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

// A chunk of `type` around `data`, its CRC computed.
std::string Chunk(const char* type, const std::string& data) {
  std::string chunk(4, '\0');
  for (int i = 0; i < 4; ++i) chunk[static_cast<std::size_t>(i)] = static_cast<char>(data.size() >> (24 - 8 * i));
  chunk.append(type, 4).append(data);
  const auto* bytes = reinterpret_cast<const Bytef*>(chunk.data() + 4);
  const uLong crc = crc32(0, bytes, static_cast<uInt>(chunk.size() - 4));
  for (int i = 0; i < 4; ++i) chunk += static_cast<char>(crc >> (24 - 8 * i));
  return chunk;
}

// A PNG of 2-bit gray stripes, `width` x `height`, with `skipped` MiB of a
// private chunk that libpng passes over between its header and its image
// data, written into `fd` a piece at a time (the chunks are never held
// whole) and then closed.
void FeedPadded(int fd, std::uint32_t width, std::uint32_t height, int skipped) {
  std::string header(13, '\0');
  for (int i = 0; i < 4; ++i) {
    header[static_cast<std::size_t>(i)] = static_cast<char>(width >> (24 - 8 * i));
    header[static_cast<std::size_t>(4 + i)] = static_cast<char>(height >> (24 - 8 * i));
  }
  header[8] = 2;  // bit depth; gray, no interlacing
  std::string rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows += '\0';
    rows.append(width / 4, static_cast<char>(y % 3 == 0 ? 0x1B : 0xE4));
  }
  std::string data(compressBound(static_cast<uLong>(rows.size())), '\0');
  uLongf size = static_cast<uLongf>(data.size());
  compress(reinterpret_cast<Bytef*>(data.data()), &size,
           reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()));
  data.resize(size);
  const std::string padding = Chunk("prVt", std::string(std::size_t{1} << 20, 'p'));
  const auto put = [fd](const std::string& bytes) {
    for (std::size_t written = 0; written < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0) return false;
      written += static_cast<std::size_t>(n);
    }
    return true;
  };
  bool fed = put(std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header));
  for (int i = 0; i < skipped && fed; ++i) fed = put(padding);
  if (fed) put(Chunk("IDAT", data) + Chunk("IEND", ""));
  ::close(fd);
}

// from-png of a PNG through a pipe: the outcome, and its peak. The PNG is
// fed by a forked child, so that this process stays small (see above), and
// one that xpmconv stops reading meets EPIPE, not a signal.
SpawnedXpmconv::Ending FromPngPipe(const std::string& dir, std::uint32_t width,
                                   std::uint32_t height, int skipped) {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  SpawnedXpmconv run(dir, {"from-png", "-", "out.xpm"}, "", ends[0]);
  const pid_t feeder = ::fork();
  if (feeder == 0) {
    ::close(ends[0]);
    std::signal(SIGPIPE, SIG_IGN);
    FeedPadded(ends[1], width, height, skipped);
    ::_exit(0);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  const SpawnedXpmconv::Ending ending = run.Wait(8 * kLimitKib);
  int status = 0;
  EXPECT_EQ(::waitpid(feeder, &status, 0), feeder);
  return ending;
}

// Chunks that libpng skips are not kept from a pipe: an image whose rows
// from-png keeps is read once, and the input's bytes go as they are read;
// one read more than once keeps them, up to 16 MiB beyond its image data,
// and is refused past that.
TEST(XpmconvPngPipeTest, SkippedChunksAreNotKept) {
  const std::string dir = TestDir();
  // A sanitizer's runtime holds memory of its own: a looser bound.
  const long limit = kSanitized ? 8 * kLimitKib : kLimitKib;
  {
    SCOPED_TRACE("64 x 8, 64 MiB skipped");
    const SpawnedXpmconv::Ending ending = FromPngPipe(dir, 64, 8, 64);
    EXPECT_EQ(ending.status, 0) << ending.err;
    EXPECT_LT(ending.max_rss_kib, limit) << "peak resident memory in KiB";
  }
  {
    SCOPED_TRACE("4096 x 1100, 32 MiB skipped");
    const SpawnedXpmconv::Ending ending = FromPngPipe(dir, 4096, 1100, 32);
    EXPECT_EQ(ending.status, 1);
    EXPECT_EQ(ending.err,
              "xpmconv: -: cannot read PNG: holds more than 17904716 bytes, the most kept of an "
              "input that cannot seek for an image read more than once\n");
    EXPECT_LT(ending.max_rss_kib, limit) << "peak resident memory in KiB";
  }
  {
    SCOPED_TRACE("4096 x 1100, 8 MiB skipped");
    const SpawnedXpmconv::Ending ending = FromPngPipe(dir, 4096, 1100, 8);
    EXPECT_EQ(ending.status, 0) << ending.err;
    EXPECT_LT(ending.max_rss_kib, limit) << "peak resident memory in KiB";
  }
}

}  // namespace
