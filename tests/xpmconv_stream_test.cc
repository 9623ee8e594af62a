// SPDX-License-Identifier: MIT
// Inputs that cannot seek (standard input, a FIFO, a character device): read
// only as far as the requests ask, so an endless input is refused at once in
// little memory, and a piped file converts exactly as the file itself does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace {

namespace fs = std::filesystem;
using namespace Quillon::Testing;

// Makes zeros.fifo and its feeder: zeros until the reader goes away (cat then
// dies of SIGPIPE), or for a minute if it never comes. The feeder holds none
// of the test's own descriptors.
const std::string kEndlessFifo =
    "mkfifo zeros.fifo && (timeout 60 sh -c 'exec cat /dev/zero >zeros.fifo' "
    ">/dev/null 2>&1 </dev/null &)";

struct EndlessCase {
  const char* name;
  std::vector<std::string> args;
  const char* input;  // standard input, in the folder or absolute; empty for none
  std::string out;
  std::string err;
};

const std::string kNotXpm = "not an XPM file: ErrorFileFormat (-9)\n";

const EndlessCase kEndless[] = {
    {"InfoOfDevZero", {"info", "/dev/zero"}, "", "", "xpmconv: /dev/zero: " + kNotXpm},
    {"CheckOfDevZero", {"check", "/dev/zero"}, "", "/dev/zero: " + kNotXpm, ""},
    {"ToPngOfDevZero",
     {"to-png", "/dev/zero", "out.png"},
     "",
     "",
     "xpmconv: /dev/zero: " + kNotXpm},
    {"FromPngOfDevZero",
     {"from-png", "/dev/zero", "out.xpm"},
     "",
     "",
     "xpmconv: /dev/zero: not a PNG file\n"},
    {"InfoOfAnEndlessFifo", {"info", "zeros.fifo"}, "", "", "xpmconv: zeros.fifo: " + kNotXpm},
    {"CheckOfAnEndlessFifo", {"check", "zeros.fifo"}, "", "zeros.fifo: " + kNotXpm, ""},
    {"InfoOfAnEndlessStandardInput", {"info", "-"}, "zeros.fifo", "", "xpmconv: -: " + kNotXpm},
    {"CheckOfAnEndlessStandardInput", {"check", "-"}, "zeros.fifo", "-: " + kNotXpm, ""},
    {"InfoOfDevZeroOnStandardInput", {"info", "-"}, "/dev/zero", "", "xpmconv: -: " + kNotXpm},
};

class XpmconvEndlessTest : public testing::TestWithParam<EndlessCase> {};

// The information request needs only the first bytes to refuse the input;
// nothing else is read of it.
TEST_P(XpmconvEndlessTest, RefusedAtOnceInLittleMemory) {
  const EndlessCase& c = GetParam();
  const std::string dir = TestDir();
  const bool fed = std::string(c.input) == "zeros.fifo" ||
                   std::find(c.args.begin(), c.args.end(), "zeros.fifo") != c.args.end();
  if (fed) {
    ASSERT_EQ(RunShell("cd " + ShellQuote(dir) + " && " + kEndlessFifo), 0);
  }
  SpawnedXpmconv run(dir, c.args, c.input);
  constexpr long kLimitKib = 64 * 1024;
  const SpawnedXpmconv::Ending ending = run.Wait(4 * kLimitKib);
  EXPECT_EQ(ending.signal, 0) << "killed: it grew beyond " << 4 * kLimitKib << " KiB";
  EXPECT_EQ(ending.status, 1);
  EXPECT_EQ(ReadFileBytes(dir + ".stdout"), c.out);
  EXPECT_EQ(ending.err, c.err);
  EXPECT_LT(ending.max_rss_kib, kLimitKib) << "peak resident memory in KiB";
  EXPECT_FALSE(fs::exists(dir + "/out.png") || fs::exists(dir + "/out.xpm"));
}

INSTANTIATE_TEST_SUITE_P(Endless, XpmconvEndlessTest, testing::ValuesIn(kEndless),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe of 256 MiB: a valid header and color lines, then zeros, which the
// load reads through looking for the first row (the image is large enough
// for a file of that length). The load's stream is the
// last, so what it has read past is let go: the whole pass costs a few
// pieces, where keeping the input would cost all of it. One case a test, so that each runs in a
// process of its own: a spawned child's peak counts the test process's own memory at the spawn.
class XpmconvHugePipeTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(XpmconvHugePipeTest, LoadReadsThroughInLittleMemory) {
  // In a sanitizer build, memory let go waits in a quarantine, 256 MiB by
  // default; a small one keeps the measure about the program.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string before = asan != nullptr ? asan : "";
  ::setenv("ASAN_OPTIONS", (before + ":quarantine_size_mb=4").c_str(), 1);
  {
    const std::vector<std::string>& args = GetParam();
    const std::string dir = TestDir();
    WriteFile(dir + "/h.xpm",
              "/* XPM */\n\"16384 16384 2 1\",\n\"a c #000000\",\n\"b c #FFFFFF\",\n");
    ASSERT_EQ(RunShell("cd " + ShellQuote(dir) +
                       " && mkfifo huge.fifo && (timeout 60 sh -c '{ cat h.xpm; head -c 268435456 "
                       "/dev/zero; } >huge.fifo' >/dev/null 2>&1 </dev/null &)"),
              0);
    SpawnedXpmconv run(dir, args, "huge.fifo");
    constexpr long kLimitKib = 64 * 1024;
    const SpawnedXpmconv::Ending ending = run.Wait(4 * kLimitKib);
    EXPECT_EQ(ending.signal, 0) << "killed: it grew beyond " << 4 * kLimitKib << " KiB";
    EXPECT_EQ(ending.status, 1);
    const std::string failed = "-: cannot load: the data ends before row 0 of 16384";
    EXPECT_NE((ending.err + ReadFileBytes(dir + ".stdout")).find(failed), std::string::npos)
        << ending.err;
    EXPECT_LT(ending.max_rss_kib, kLimitKib) << "peak resident memory in KiB";
    EXPECT_FALSE(fs::exists(dir + "/out.png"));
  }
  ::setenv("ASAN_OPTIONS", before.c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(Commands, XpmconvHugePipeTest,
                         testing::Values(std::vector<std::string>{"to-png", "-", "out.png"},
                                         std::vector<std::string>{"check", "-"},
                                         std::vector<std::string>{"dump", "-"}),
                         [](const auto& info) {
                           std::string name = info.param[0];
                           std::erase(name, '-');
                           return name;
                         });

// A standard input in non-blocking mode whose writer is slower than xpmconv
// is waited on: the conversion goes through as from a blocking one.
TEST(XpmconvNonBlockingTest, SlowWriterIsWaitedFor) {
  // Commands that read the input to its end (info would stop early, and
  // the writer meet a closed pipe).
  const std::vector<std::vector<std::string>> kCommands = {{"to-png", "-", "out.png"},
                                                           {"check", "-"}};
  for (const std::vector<std::string>& args : kCommands) {
    SCOPED_TRACE(args[0]);
    const std::string dir = TestDir();
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    SpawnedXpmconv run(dir, args, "", fds[0]);
    ::close(fds[0]);
    for (std::size_t at = 0; at < kTwoColors.size(); at += 16) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::string piece = kTwoColors.substr(at, 16);
      ASSERT_EQ(::write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    }
    ::close(fds[1]);
    const SpawnedXpmconv::Ending ending = run.Wait();
    EXPECT_EQ(ending.status, 0);
    EXPECT_EQ(ending.err, "");
  }
}

// A read that fails is reported as such, not as what the codec made of the
// missing bytes. Standard input is a socket never connected, whose reads fail.
TEST(XpmconvReadErrorTest, FailedReadIsSaid) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(socket, 0);
  const std::string why = "cannot read after 0 bytes: ";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case kCases[] = {
      {{"info", "-"}, "", "xpmconv: -: " + why},
      {{"to-png", "-", "out.png"}, "", "xpmconv: -: " + why},
      {{"from-png", "-", "out.xpm"}, "", "xpmconv: -: " + why},
      {{"check", "-"}, "-: " + why, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    const std::string dir = TestDir();
    SpawnedXpmconv run(dir, c.args, "", socket);
    const SpawnedXpmconv::Ending ending = run.Wait();
    EXPECT_EQ(ending.status, 1);
    EXPECT_TRUE(ReadFileBytes(dir + ".stdout").starts_with(c.out));
    EXPECT_TRUE(ending.err.starts_with(c.err)) << ending.err;
    EXPECT_EQ(ending.err.empty(), c.err.empty()) << ending.err;
  }
  ::close(socket);
}

// --- A piped file converts as the file does --------------------------------

struct PipedCase {
  const char* name;
  std::string of_file;  // the conversion of the file by name, into file/OUT
  std::string piped;    // the same conversion of the piped file, into OUT
  std::string prefix;   // what feeds it
  const char* made;     // OUT
};

const PipedCase kPiped[] = {
    {"XpmThroughAPipe", "to-png big.xpm file/out.png", "to-png - out.png", "cat big.xpm |",
     "out.png"},
    {"XpmOnStandardInput", "to-png big.xpm file/out.png", "to-png - out.png", "< big.xpm",
     "out.png"},
    {"XpmThroughAFifo", "to-png big.xpm file/out.png", "to-png in.fifo out.png",
     "mkfifo in.fifo; (timeout 20 cat big.xpm > in.fifo &);", "out.png"},
    {"ByteCodedThroughAPipe", "to-png big24.xpm file/out.png", "to-png - out.png",
     "cat big24.xpm |", "out.png"},
    {"PngThroughAPipe", "from-png --depth 8 big.png file/out.xpm", "from-png --depth 8 - out.xpm",
     "cat big.png |", "out.xpm"},
    {"PngThroughAFifo", "from-png --depth 24 big.png file/out.xpm",
     "from-png --depth 24 in.fifo out.xpm", "mkfifo in.fifo; (timeout 20 cat big.png > in.fifo &);",
     "out.xpm"},
};

class XpmconvPipedTest : public testing::TestWithParam<PipedCase> {};

// The files are larger than the 64 KiB pieces an input that cannot seek is
// read in, and than a pipe's buffer.
TEST_P(XpmconvPipedTest, ConvertsAsTheFileDoes) {
  const PipedCase& c = GetParam();
  const std::string dir = TestDir();
  // 300 x 300 pixels of 200 colors in noise: a palette PNG, and the XPM
  // files the codec saves of it at 8 and 24 bits.
  const std::vector<std::uint8_t> noise = Noise(300 * 300 + 3 * 200);
  std::vector<std::uint8_t> indices(noise.begin(), noise.begin() + 300 * 300);
  for (std::uint8_t& index : indices) index = static_cast<std::uint8_t>(index % 200);
  const std::vector<std::uint8_t> colormap(noise.begin() + 300 * 300, noise.end());
  WritePng(dir + "/big.png", 300, 300, PNG_FORMAT_RGB_COLORMAP, indices, colormap);
  ASSERT_EQ(Xpmconv(dir, "from-png --depth 8 big.png big.xpm").status, 0);
  ASSERT_EQ(Xpmconv(dir, "from-png --depth 24 big.png big24.xpm").status, 0);
  ASSERT_GT(fs::file_size(dir + "/big.xpm"), 2u * 64 * 1024);
  fs::create_directories(dir + "/file");

  const Outcome of_file = Xpmconv(dir, c.of_file);
  ASSERT_EQ(of_file.status, 0) << of_file.err;
  const Outcome piped = Xpmconv(dir, c.piped, c.prefix);
  EXPECT_EQ(piped.status, 0) << piped.err;
  const std::string made = c.made;
  const std::string expected = ReadFileBytes(dir + "/file/" + made);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(ReadFileBytes(dir + "/" + made) == expected) << made << " differs";
}

INSTANTIATE_TEST_SUITE_P(Piped, XpmconvPipedTest, testing::ValuesIn(kPiped),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
