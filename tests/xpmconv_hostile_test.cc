// SPDX-License-Identifier: MIT
// Inputs drawn to cost without end: an interlaced PNG of a few kilobytes
// that would be decoded once for each of dozens of bands is refused before
// any decoding, a PNG header and endless chunks through a pipe are refused
// after a bound, and an XPM header followed by junk through a pipe is
// refused, with what it is, at every length, an endless one included, once
// no XPM file of that image could be that long.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/peer_tools.h"
#include "tests/support/png_files.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace {

using namespace Quillon::Testing;

// xpmconv ARGS in `dir` with `feed` (shell commands) writing its standard
// input through a pipe; a run that goes on for ever is killed after 60 s.
Outcome Fed(const std::string& dir, const std::string& feed, const std::string& args) {
  Outcome outcome;
  outcome.status = RunShell("cd " + ShellQuote(dir) + " && { " + feed +
                            "; } | timeout -s KILL 60 '" XPMCONV_PATH "' " + args + " >" +
                            ShellQuote(dir + ".stdout") + " 2>" + ShellQuote(dir + ".stderr"));
  outcome.out = ReadFileBytes(dir + ".stdout");
  outcome.err = ReadFileBytes(dir + ".stderr");
  return outcome;
}

// An Adam7 PNG of 1-bit gray, all black: some 32 KB, whose 16384 x 16384
// rows decode to 256 MiB of gray (512 MiB with a tRNS color, as gray and
// alpha), in 32 (64) bands of 8 MiB.
PngFile InterlacedBlack(std::uint32_t side, bool key) {
  PngFile png;
  png.width = png.height = side;
  png.bit_depth = 1;
  png.color_type = PNG_COLOR_TYPE_GRAY;
  png.interlaced = true;
  if (key) png.key = png_color_16{0, 0, 0, 0, 1};
  png.draw = [side](std::uint32_t, std::uint8_t* row) { std::fill_n(row, (side + 7) / 8, 0); };
  return png;
}

TEST(XpmconvHostilePngTest, InterlacedFileOfTooManyBandsIsRefused) {
  struct Case {
    bool key;
    const char* bands;
    const char* rows;
  };
  for (const Case& c : {Case{false, "32", "8589934592"}, Case{true, "64", "34359738368"}}) {
    SCOPED_TRACE(c.key ? "with a tRNS color" : "gray");
    const std::string dir = TestDir();
    ASSERT_TRUE(WritePngFile(dir + "/bomb.png", InterlacedBlack(16384, c.key)));
    const std::string size = std::to_string(ReadFileBytes(dir + "/bomb.png").size());
    for (const bool piped : {false, true}) {
      const Outcome outcome = Fed(dir, piped ? "cat bomb.png" : "true",
                                  piped ? "from-png - out.xpm" : "from-png bomb.png out.xpm");
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, std::string("xpmconv: ") + (piped ? "-" : "bomb.png") +
                                 ": cannot read PNG: interlaced, 16384 x 16384: decoded once for "
                                 "each of its " +
                                 c.bands + " bands, " + c.rows +
                                 " bytes of rows, more than 17600 times the " +
                                 (piped ? "input" : "file") + "'s " + size + " bytes\n");
      EXPECT_EQ(Listing(dir), std::vector<std::string>{"bomb.png"});
    }
  }
}

// A PNG chunk: length, type, data, CRC.
std::string Chunk(const std::string& type, const std::string& data) {
  std::string bytes;
  for (const int shift : {24, 16, 8, 0}) {
    bytes += static_cast<char>((data.size() >> shift) & 0xFF);
  }
  const std::string body = type + data;
  const auto* body_bytes = reinterpret_cast<const Bytef*>(body.data());
  const uLong crc = ::crc32(0, body_bytes, static_cast<uInt>(body.size()));
  bytes += body;
  for (const int shift : {24, 16, 8, 0}) bytes += static_cast<char>((crc >> shift) & 0xFF);
  return bytes;
}

// A PNG header and then chunks that libpng skips, for ever, through a pipe:
// refused once it holds more than any PNG of its image that xpmconv reads.
TEST(XpmconvHostilePngTest, EndlessChunksThroughAPipeAreRefused) {
  const std::string dir = TestDir();
  WriteFile(dir + "/head.png",
            "\x89PNG\r\n\x1a\n" +
                Chunk("IHDR", std::string("\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 13)));
  WriteFile(dir + "/chunk", Chunk("ruSt", std::string(std::size_t{1} << 20, '\0')));
  const Outcome outcome =
      Fed(dir, "cat head.png; while cat chunk; do :; done 2>/dev/null", "from-png - out.xpm");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "xpmconv: -: cannot read PNG: holds more than 268436240 bytes, its image data and "
            "256 MiB of other chunks, the most xpmconv reads of an input that cannot seek\n");
}

// A header of `values` and a color line, then `junk`, a shell command that
// writes the rest.
std::string Header(const std::string& values, const std::string& junk) {
  return "printf '/* XPM */\\nstatic char *a[] = {\\n\"" + values +
         "\",\\n\"a c #000000\",\\n'; " + junk;
}

struct JunkCase {
  const char* name;
  const char* values;
  const char* junk;
  const char* said;  // after "xpmconv: -: cannot load: "
};

const JunkCase kJunk[] = {
    // Shorter than the pixel codes, longer, and past any file of the image.
    {"ShortZeros", "1000 1000 1 1", "head -c 1000 /dev/zero",
     "1000 x 1000 pixels at 8 bits per pixel need at least 1000000 bytes of pixel codes; the "
     "input ended after 1063 bytes"},
    {"LongZeros", "1000 1000 1 1", "head -c 1500000 /dev/zero",
     "the data ends before row 0 of 1000; the input ended after 1500063 bytes"},
    {"EndlessZeros", "1000 1000 1 1", "cat /dev/zero",
     "the input runs on past 3112576 bytes, more than an XPM file of 1000 x 1000 pixels at 8 bits "
     "per pixel holds (twice its pixel codes, 64 bytes a row and 1 MiB)"},
    // A row that never closes (its codes go on past its width), and blank
    // lines in the byte-coded form.
    {"EndlessRow", "1000 1000 1 1", "printf '\"'; yes a | tr -d '\\n'",
     "the input runs on past 3112576 bytes, more than an XPM file of 1000 x 1000 pixels at 8 bits "
     "per pixel holds (twice its pixel codes, 64 bytes a row and 1 MiB)"},
    {"EndlessBlanks", "300 200 65535 2", "yes ''",
     "the input runs on past 1541376 bytes, more than an XPM file of 300 x 200 pixels at 16 bits "
     "per pixel holds (twice its pixel codes, 64 bytes a row and 1 MiB)"},
};

class XpmconvJunkTest : public testing::TestWithParam<JunkCase> {};

TEST_P(XpmconvJunkTest, RefusedWithWhatItIs) {
  const JunkCase& c = GetParam();
  const std::string dir = TestDir();
  const std::string said = std::string("cannot load: ") + c.said + "\n";
  const Outcome converted = Fed(dir, Header(c.values, c.junk), "to-png - out.png");
  EXPECT_EQ(converted.status, 1);
  EXPECT_EQ(converted.err, "xpmconv: -: " + said);
  const Outcome checked = Fed(dir, Header(c.values, c.junk), "check -");
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out, "-: " + said);
  EXPECT_EQ(Listing(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Junk, XpmconvJunkTest, testing::ValuesIn(kJunk),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
