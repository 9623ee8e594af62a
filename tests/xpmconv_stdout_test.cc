// SPDX-License-Identifier: MIT
// Standard output checked and guarded: every command fails (exit 1, one line
// naming standard output) when its writes there or the final flush fail, on a
// full device, a closed descriptor or past the file size limit; image data is
// not written to a terminal; and "-" is refused where it is the other
// operand's file, as the same file by name is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace {

namespace fs = std::filesystem;
using namespace Quillon::Testing;

// xpmconv ARGS with its standard streams as `redirect` says (the shell's
// words, after `prefix`), standard error into the outcome.
Outcome RunRedirected(const std::string& dir, const std::string& args, const std::string& redirect,
                      const std::string& prefix = "") {
  const std::string err = dir + ".stderr";
  Outcome outcome;
  outcome.status =
      RunShell("cd " + ShellQuote(dir) + " && " + prefix + " exec '" XPMCONV_PATH "' " + args +
               " " + redirect + " 2>" + ShellQuote(err));
  outcome.err = ReadFileBytes(err);
  return outcome;
}

// A scratch full device (as /dev/full: every write fails with ENOSPC) in
// `dir`; false where device nodes cannot be made.
bool MakeFullDevice(const std::string& dir) {
  return ::mknod((dir + "/full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
}

struct WriterCase {
  const char* name;
  const char* args;
};

const WriterCase kWriters[] = {
    {"Info", "info a.xpm"},
    {"InfoJson", "info --json a.xpm"},
    {"Check", "check a.xpm"},
    {"DumpOfAFewBytes", "dump a.xpm"},
    {"DumpOfManyBuffers", "dump n.xpm"},
    {"Help", "--help"},
    {"Version", "--version"},
    {"HelpOfACommand", "help to-png"},
};

struct SinkCase {
  const char* name;
  const char* redirect;
  const char* reason;
};

const SinkCase kSinks[] = {
    {"Full", ">full", "No space left on device"},
    {"Closed", ">&-", "Bad file descriptor"},
};

class XpmconvStandardOutputTest : public testing::TestWithParam<std::tuple<WriterCase, SinkCase>> {
};

TEST_P(XpmconvStandardOutputTest, FailedWriteFailsTheRun) {
  const auto& [writer, sink] = GetParam();
  const std::string dir = TestDir();
  if (std::string(sink.redirect) == ">full" && !MakeFullDevice(dir)) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  WriteFile(dir + "/a.xpm", kTwoColors);
  WriteFile(dir + "/n.xpm", NoiseXpm(200));
  const Outcome outcome = RunRedirected(dir, writer.args, sink.redirect);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, std::string("xpmconv: standard output: ") + sink.reason + "\n");
}

std::string OutputCaseName(const testing::TestParamInfo<std::tuple<WriterCase, SinkCase>>& info) {
  return std::string(std::get<0>(info.param).name) + "To" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Commands, XpmconvStandardOutputTest,
                         testing::Combine(testing::ValuesIn(kWriters), testing::ValuesIn(kSinks)),
                         OutputCaseName);

// Conversions to "-" fail the same way, and a command that writes nothing
// there does not mind a closed standard output.
TEST(XpmconvStandardOutputTest, ConversionsToStandardOutput) {
  const std::string dir = TestDir();
  const bool full = MakeFullDevice(dir);
  WriteFile(dir + "/a.xpm", kTwoColors);
  ASSERT_EQ(Xpmconv(dir, "to-png a.xpm a.png").status, 0);
  struct Case {
    const char* args;
    const char* redirect;
    int status;
    const char* reason;  // in the message; empty for none
  };
  const Case kCases[] = {
      {"to-png a.xpm -", ">full", 1, "No space left on device"},
      {"to-png a.xpm -", ">&-", 1, "Bad file descriptor"},
      {"from-png a.png -", ">full", 1, "No space left on device"},
      {"from-png a.png -", ">&-", 1, "Bad file descriptor"},
      {"to-png a.xpm b.png", ">&-", 0, ""},
      {"to-png a.xpm b.png", ">full", 0, ""},
  };
  for (const Case& c : kCases) {
    if (std::string(c.redirect) == ">full" && !full) continue;
    SCOPED_TRACE(std::string(c.args) + " " + c.redirect);
    const Outcome outcome = RunRedirected(dir, c.args, c.redirect);
    EXPECT_EQ(outcome.status, c.status);
    if (*c.reason == '\0') {
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_TRUE(outcome.err.starts_with("xpmconv: standard output: cannot ")) << outcome.err;
      EXPECT_TRUE(outcome.err.ends_with(std::string(c.reason) + "\n")) << outcome.err;
    }
  }
}

// Past the file size limit a write fails with EFBIG instead of the signal
// ending the program: the old output stays, nothing is left beside it, and
// a dump to standard output says so.
TEST(XpmconvStandardOutputTest, FileSizeLimit) {
  const std::string dir = TestDir();
  WriteFile(dir + "/n.xpm", NoiseXpm(200));
  WriteFile(dir + "/old.png", "the old output");
  const Outcome converted = Xpmconv(dir, "to-png n.xpm old.png", "ulimit -f 4;");
  EXPECT_EQ(converted.status, 1);
  EXPECT_EQ(converted.err, "xpmconv: old.png: cannot write: File too large\n");
  EXPECT_EQ(ReadFileBytes(dir + "/old.png"), "the old output");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"n.xpm", "old.png"}));
  const Outcome dumped = RunRedirected(dir, "dump n.xpm", ">dump.json", "ulimit -f 4;");
  EXPECT_EQ(dumped.status, 1);
  EXPECT_EQ(dumped.err, "xpmconv: standard output: File too large\n");
}

// On a terminal, to-png and from-png refuse to write to standard output
// before they read anything; script(1) gives them one.
TEST(XpmconvStandardOutputTest, NoImageDataOnATerminal) {
  if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1)";
  const std::string dir = TestDir();
  WriteFile(dir + "/a.xpm", kTwoColors);
  ASSERT_EQ(Xpmconv(dir, "to-png a.xpm a.png").status, 0);
  struct Case {
    const char* args;
    const char* shown;
  };
  const Case kCases[] = {
      {"to-png a.xpm -", "xpmconv: standard output: refusing to write PNG data to a terminal"},
      {"from-png a.png -", "xpmconv: standard output: refusing to write XPM data to a terminal"},
      // Standard input is not read: the refusal comes first.
      {"to-png - - <a.xpm", "xpmconv: standard output: refusing to write PNG data to a terminal"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    const std::string log = dir + ".pty";
    const std::string command = "cd " + ShellQuote(dir) + " && script -qec " +
                                ShellQuote("'" XPMCONV_PATH "' " + std::string(c.args)) +
                                " /dev/null > " + ShellQuote(log) + " 2>&1 < /dev/null";
    EXPECT_EQ(RunShell(command), 1);
    // The terminal turns "\n" into "\r\n".
    EXPECT_EQ(ReadFileBytes(log), std::string(c.shown) + "\r\n");
  }
}

// --- "-" against the other operand --------------------------------------------

struct SameFileCase {
  const char* name;
  const char* args;  // with the shell's redirections
  const char* kept;  // the input, which must stay as it was
  const char* err;
};

const SameFileCase kSameFile[] = {
    {"OutputOpenedOntoTheInput", "to-png a.xpm - 1<>a.xpm", "a.xpm",
     "xpmconv: standard output: is the input file; not written over\n"},
    {"OutputAppendedToTheInput", "to-png a.xpm - >>a.xpm", "a.xpm",
     "xpmconv: standard output: is the input file; not written over\n"},
    {"PngOutputOntoTheInput", "from-png a.png - >>a.png", "a.png",
     "xpmconv: standard output: is the input file; not written over\n"},
    {"InputRedirectedFromTheOutput", "to-png - a.xpm <a.xpm", "a.xpm",
     "xpmconv: a.xpm: is the input file; not written over\n"},
    {"PngInputRedirectedFromTheOutput", "from-png - a.png <a.png", "a.png",
     "xpmconv: a.png: is the input file; not written over\n"},
    {"OutputThroughProcOntoTheInput", "to-png a.xpm /proc/self/fd/1 >>a.xpm", "a.xpm",
     "xpmconv: /proc/self/fd/1: is the input file; not written over\n"},
};

class XpmconvSameFileTest : public testing::TestWithParam<SameFileCase> {};

TEST_P(XpmconvSameFileTest, RefusedAndTheInputKept) {
  const SameFileCase& c = GetParam();
  const std::string dir = TestDir();
  WriteFile(dir + "/a.xpm", kTwoColors);
  ASSERT_EQ(Xpmconv(dir, "to-png a.xpm a.png").status, 0);
  const std::string before = ReadFileBytes(dir + "/" + c.kept);
  const Outcome outcome = RunRedirected(dir, c.args, "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(ReadFileBytes(dir + "/" + c.kept), before);
}

INSTANTIATE_TEST_SUITE_P(Operands, XpmconvSameFileTest, testing::ValuesIn(kSameFile),
                         [](const auto& info) { return std::string(info.param.name); });

// Other files on the other side are no reason to refuse.
TEST(XpmconvSameFileTest, OtherFilesConvert) {
  const std::string dir = TestDir();
  WriteFile(dir + "/a.xpm", kTwoColors);
  const char* const kArgs[] = {"to-png - - <a.xpm >b.png", "to-png a.xpm - >c.png",
                               "to-png - d.png <a.xpm", "to-png - - <a.xpm | cat >e.png"};
  for (const char* args : kArgs) {
    SCOPED_TRACE(args);
    const Outcome outcome = RunRedirected(dir, args, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
  }
  for (const char* png : {"b.png", "c.png", "d.png", "e.png"}) {
    EXPECT_EQ(ReadFileBytes(dir + "/" + png), ReadFileBytes(dir + "/b.png")) << png;
  }
  EXPECT_FALSE(ReadFileBytes(dir + "/b.png").empty());
}

}  // namespace
