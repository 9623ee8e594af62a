// SPDX-License-Identifier: MIT
// Failures of the system told as such: a read that fails with EIO (a shim
// preloaded into xpmconv makes one file's reads fail), descriptors exhausted
// (ulimit -n) and memory exhausted (ulimit -v) are reported as what they are,
// never as a fact about the file, and never end the program with a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peer_tools.h"
#include "tests/support/png_files.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace {

using namespace Quillon::Testing;

// The folder with a.xpm (small), n.xpm (noise, some 90 KB: larger than one
// read of the file stream, so that its information request succeeds on the
// first 64 KiB and a load can meet a failure further on) and their PNG files.
std::string Folder() {
  const std::string dir = TestDir();
  WriteFile(dir + "/a.xpm", kTwoColors);
  WriteFile(dir + "/n.xpm", NoiseXpm(300));
  EXPECT_EQ(Xpmconv(dir, "to-png a.xpm a.png").status, 0);
  EXPECT_EQ(Xpmconv(dir, "to-png n.xpm n.png").status, 0);
  return dir;
}

// t.png: stripes of four levels of 2-bit gray (more than --colors 2) whose
// rows, as from-png takes them (four bytes a pixel), are more than it keeps
// in memory, so that it reads the file again for each pass; noise in its
// first rows makes it larger than a file read whole (some 100 KB).
void WriteTallPng(const std::string& dir) {
  PngFile png;
  png.width = 4096;
  png.height = 1100;
  png.bit_depth = 2;
  png.color_type = PNG_COLOR_TYPE_GRAY;
  png.draw = [](std::uint32_t y, std::uint8_t* row) {
    std::fill_n(row, 4096 / 4, static_cast<std::uint8_t>(y % 3 == 0 ? 0x1B : 0xE4));
    if (y < 100) {
      const std::vector<std::uint8_t> noise = Noise(4096 / 4 * std::size_t{y + 1});
      std::copy(noise.end() - 4096 / 4, noise.end(), row);
    }
  };
  ASSERT_TRUE(WritePngFile(dir + "/t.png", png));
}

struct ReadFaultCase {
  const char* name;
  const char* args;
  const char* file;  // the file whose reads fail
  long from;         // from this byte on
  bool on_stdout;    // check reports on standard output
  int readings = 0;  // after this many whole readings of the file
};

const ReadFaultCase kReadFaults[] = {
    {"InfoFromTheStart", "info a.xpm", "a.xpm", 0, false},
    {"CheckFromTheStart", "check a.xpm", "a.xpm", 0, true},
    {"ToPngFromTheStart", "to-png a.xpm out.png", "a.xpm", 0, false},
    {"FromPngFromTheStart", "from-png a.png out.xpm", "a.png", 0, false},
    {"DumpFromTheStart", "dump a.xpm", "a.xpm", 0, false},
    // The values string is read, the rest fails.
    {"InfoAfterTheValues", "info a.xpm", "a.xpm", 30, false},
    {"ToPngAfterTheValues", "to-png a.xpm out.png", "a.xpm", 30, false},
    // The information request succeeds; the load fails half-way.
    {"CheckHalfWay", "check n.xpm", "n.xpm", 70000, true},
    {"ToPngHalfWay", "to-png n.xpm out.png", "n.xpm", 70000, false},
    {"DumpHalfWay", "dump n.xpm", "n.xpm", 70000, false},
    {"FromPngHalfWay", "from-png n.png out.xpm", "n.png", 2000, false},
    // The first reading of a PNG too large to keep succeeds; the one that
    // fills the quantizer, or the save's, fails.
    {"FromPngColorsSecondReading", "from-png --colors 2 t.png out.xpm", "t.png", 2000, false, 1},
    {"FromPngColorsThirdReading", "from-png --colors 2 t.png out.xpm", "t.png", 2000, false, 2},
    {"FromPngSecondReading", "from-png t.png out.xpm", "t.png", 2000, false, 1},
};

class XpmconvReadFaultTest : public testing::TestWithParam<ReadFaultCase> {};

TEST_P(XpmconvReadFaultTest, EioIsSaid) {
  const ReadFaultCase& c = GetParam();
  const std::string dir = Folder();
  std::vector<std::string> listing = {"a.png", "a.xpm", "n.png", "n.xpm"};
  if (std::string(c.file) == "t.png") {
    WriteTallPng(dir);
    listing.push_back("t.png");
  }
  const std::string prefix = std::string("LD_PRELOAD='" XPM_READ_FAULTS_PATH "' XPM_EIO_NAME=/") +
                             c.file + " XPM_EIO_FROM=" + std::to_string(c.from) +
                             (c.readings > 0
                                  ? " XPM_EIO_AFTER_READINGS=" + std::to_string(c.readings)
                                  : std::string()) +
                             // A sanitizer's runtime would otherwise insist on being loaded first.
                             " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\"";
  const Outcome outcome = Xpmconv(dir, c.args, prefix);
  const std::string said = std::string(c.file) + ": cannot read: Input/output error\n";
  EXPECT_EQ(outcome.status, 1);
  if (c.on_stdout) {
    EXPECT_EQ(outcome.out, said);
    EXPECT_EQ(outcome.err, "");
  } else {
    EXPECT_EQ(outcome.err, "xpmconv: " + said);
  }
  EXPECT_EQ(Listing(dir), listing);
}

INSTANTIATE_TEST_SUITE_P(Files, XpmconvReadFaultTest, testing::ValuesIn(kReadFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A PNG whose rows fit in memory is read once, whatever the passes over its
// rows: reads that fail after its first reading fail none of from-png's.
TEST(XpmconvReadFaultTest, KeptRowsAreReadOnce) {
  const std::string dir = Folder();
  for (const char* args : {"from-png n.png out.xpm", "from-png --colors 2 n.png out.xpm"}) {
    SCOPED_TRACE(args);
    const Outcome outcome =
        Xpmconv(dir, args,
                "LD_PRELOAD='" XPM_READ_FAULTS_PATH "' XPM_EIO_NAME=/n.png XPM_EIO_AFTER_READINGS=1"
                " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\"");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
  }
}

// A write that the file system reports lost only when the file is closed
// (NFS does) fails the conversion: a new OUT is not left behind, an old one
// stays as it was.
TEST(XpmconvCloseFaultTest, LostWriteAtCloseIsSaid) {
  struct Case {
    const char* args;
    const char* out;
    bool existing;
    const char* said;  // after "xpmconv: OUT: "
  };
  // from-png's save closes its own stream of the output, which the codec
  // reports as a failed write; to-png's is the output file's last close.
  const Case kCases[] = {
      {"to-png a.xpm new.png", "new.png", false, "cannot write: Input/output error"},
      {"to-png a.xpm old.png", "old.png", true, "cannot write: Input/output error"},
      {"from-png n.png new.xpm", "new.xpm", false,
       "cannot save: ErrorFileWrite (-8): Input/output error"},
      {"from-png n.png old.xpm", "old.xpm", true,
       "cannot save: ErrorFileWrite (-8): Input/output error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    const std::string dir = Folder();
    if (c.existing) WriteFile(dir + "/" + c.out, "old");
    const Outcome outcome =
        Xpmconv(dir, c.args,
                "LD_PRELOAD='" XPM_READ_FAULTS_PATH "' XPM_EIO_ON_CLOSE=1"
                " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\"");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string("xpmconv: ") + c.out + ": " + c.said + "\n");
    std::vector<std::string> listing = {"a.png", "a.xpm", "n.png", "n.xpm"};
    if (c.existing) {
      EXPECT_EQ(ReadFileBytes(dir + "/" + c.out), "old");
      listing.push_back(c.out);
      std::sort(listing.begin(), listing.end());
    }
    EXPECT_EQ(Listing(dir), listing);
  }
}

// xpmconv ARGS with at most `descriptors` open files: the shell opens the
// standard streams' files first and closes what else it was given, then
// lowers the limit.
Outcome WithDescriptors(const std::string& dir, const std::string& args, int descriptors) {
  const std::string out = dir + ".stdout";
  const std::string err = dir + ".stderr";
  Outcome outcome;
  outcome.status = RunShell("cd " + ShellQuote(dir) + " && exec >" + ShellQuote(out) + " 2>" +
                            ShellQuote(err) + " 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && ulimit -n " +
                            std::to_string(descriptors) + " && exec '" XPMCONV_PATH "' " + args);
  outcome.out = ReadFileBytes(out);
  outcome.err = ReadFileBytes(err);
  return outcome;
}

// With four descriptors (the three standard ones and the input), the stream
// over an input larger than is read whole cannot be opened: said so, not
// "not an XPM file".
// (UndefinedBehaviorSanitizer's type checks need a descriptor of their own
// to probe memory, and report a false fault without one: sanitizer builds
// skip.)
TEST(XpmconvDescriptorsTest, NoDescriptorLeftIsSaid) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  const std::string dir = Folder();
  WriteTallPng(dir);
  struct Case {
    const char* args;
    const char* said;  // on standard error, or for check on standard output
  };
  const std::string why = ": cannot read: Too many open files\n";
  const Case kCases[] = {
      {"info n.xpm", "n.xpm"},
      {"check n.xpm", "n.xpm"},
      {"dump n.xpm", "n.xpm"},
      {"to-png n.xpm out.png", "n.xpm"},
      {"from-png t.png out.xpm", "t.png"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    const Outcome outcome = WithDescriptors(dir, c.args, 4);
    EXPECT_EQ(outcome.status, 1);
    if (std::string(c.args).starts_with("check")) {
      EXPECT_EQ(outcome.out, c.said + why);
    } else {
      EXPECT_EQ(outcome.err, std::string("xpmconv: ") + c.said + why);
    }
  }
  // One more, and the output's stream cannot be opened: the save says why.
  const Outcome saved = WithDescriptors(dir, "from-png t.png out.xpm", 5);
  EXPECT_EQ(saved.status, 1);
  EXPECT_TRUE(saved.err.ends_with(": Too many open files\n")) << saved.err;
}

// A batch under a descriptor limit that fits a file or two at a time, not
// all of its threads' files: the files that found no descriptor are
// converted again on fewer threads, and every file is converted. Under a
// limit that fits none, each file fails saying what failed.
TEST(XpmconvDescriptorsTest, BatchConvertsEveryFileThatFits) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  const std::string dir = Folder();
  std::string pngs;
  std::string xpms;
  for (int i = 10; i < 34; ++i) {
    const std::string name = "f" + std::to_string(i);
    WriteFile(dir + "/" + name + ".xpm", kTwoColors);
    WriteFile(dir + "/" + name + ".png", ReadFileBytes(dir + "/a.png"));
    xpms += " " + name + ".xpm";
    pngs += " " + name + ".png";
  }
  for (const char* jobs : {"2", "4", "8", "64"}) {
    for (const std::string& args : {"from-png -d out" + pngs, "to-png -d out" + xpms}) {
      SCOPED_TRACE(args.substr(0, 9) + " -j " + jobs);
      ASSERT_EQ(RunShell("rm -rf " + ShellQuote(dir + "/out") + " && mkdir " +
                         ShellQuote(dir + "/out")),
                0);
      const Outcome outcome = WithDescriptors(dir, args + " -j " + jobs, 16);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(Listing(dir + "/out").size(), 24u);
    }
  }
  // Five descriptors fit the input and its stream, not the output as well.
  const Outcome outcome = WithDescriptors(dir, "from-png -d out -j 8" + pngs, 5);
  EXPECT_EQ(outcome.status, 1);
  std::istringstream lines(outcome.err);
  int failures = 0;
  for (std::string line; std::getline(lines, line); ++failures) {
    EXPECT_NE(line.find(": cannot "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(": Too many open files")) << line;
  }
  EXPECT_EQ(failures, 24);
}

// A sweep of address-space limits, from the least in which the program
// starts to where every command works, over every command and the paths
// that allocate (the quantizer, dithering, the byte-coded form, batches on
// threads, pipes): each run either works or fails with exit 1 saying that
// memory ran out; none ends by a signal, aborts (std::bad_alloc) or blames
// the file. A sanitizer's runtime needs far more address space than these
// limits, so sanitizer builds skip.
TEST(XpmconvMemoryLimitTest, OutOfMemoryIsSaid) {
  if (kSanitized) GTEST_SKIP() << "sanitizer runtimes reserve more than the limits";
  const std::string dir = Folder();
  // p.png: 200 x 200 of noise, more colors than 8 bits hold.
  constexpr png_uint_32 kSide = 200;
  const std::vector<std::uint8_t> noise = Noise(std::size_t{kSide} * kSide * 3);
  WritePng(dir + "/p.png", kSide, kSide, PNG_FORMAT_RGB, noise);
  ASSERT_EQ(RunShell("mkdir " + ShellQuote(dir + "/batch")), 0);
  const char* const kArgs[] = {
      "info n.xpm",
      "info --json n.xpm",
      "check n.xpm",
      "dump n.xpm",
      "to-png n.xpm out.png",
      "to-png --transparent red n.xpm out.png",
      "to-png - out.png < n.xpm",
      "to-png -d batch -j 4 n.xpm a.xpm",
      "from-png n.png out.xpm",
      "from-png p.png out.xpm",
      "from-png --depth 32 p.png out.xpm",
      "from-png --colors 64 p.png out.xpm",
      "from-png --colors 256 --dither p.png out.xpm",
      "from-png --background white p.png out.xpm",
      "from-png - out.xpm < p.png",
      "from-png -d batch -j 4 n.png p.png",
  };
  // The least address space in which the program starts at all (its
  // libraries loaded), and limits from there up.
  int floor = 0;
  for (int kib = 4000; kib < 200000 && floor == 0; kib += 500) {
    if (Xpmconv(dir, "--version", "ulimit -v " + std::to_string(kib) + ";").status == 0) {
      floor = kib;
    }
  }
  ASSERT_NE(floor, 0);
  constexpr int kSweep = 30000;
  int failed = 0;
  for (int above = 0; above <= kSweep; above += 1000) {
    const int kib = floor + above;
    for (const char* args : kArgs) {
      SCOPED_TRACE(std::string(args) + " under ulimit -v " + std::to_string(kib));
      const Outcome outcome = Xpmconv(dir, args, "ulimit -v " + std::to_string(kib) + ";");
      EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.status << outcome.err;
      if (outcome.status == 1) {
        ++failed;
        EXPECT_NE((outcome.err + outcome.out).find("out of memory"), std::string::npos)
            << outcome.err << outcome.out;
      }
      // The top of the sweep is room enough for every command.
      if (above == kSweep) {
        EXPECT_EQ(outcome.status, 0) << outcome.err;
      }
    }
  }
  // The smallest limits do make some run out.
  EXPECT_GT(failed, 0);
}

}  // namespace
