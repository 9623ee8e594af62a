// SPDX-License-Identifier: MIT
// Batches of to-png and from-png (-d DIR, -j N, -q): where each output goes,
// one file's failure beside the others, the same results on several threads
// as on one, progress only on a terminal; the help command; and that only a
// replacement waits for the disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace {

namespace fs = std::filesystem;
using namespace Quillon::Testing;

// `name`'s bytes, and which of the outputs of a run exist.
std::vector<std::string> Outputs(const std::string& dir) {
  return fs::exists(dir) ? Listing(dir) : std::vector<std::string>{};
}

// A 4 x 3 file whose red pixels move with `n`, so that every file differs.
std::string Numbered(int n) {
  std::string text =
      "/* XPM */\nstatic char *n[] = {\n\"4 3 2 1\",\n\"  c None\",\n\". c #FF0000\",\n";
  for (int y = 0; y < 3; ++y) {
    std::string row = "    ";
    row[static_cast<std::size_t>((n + y) % 4)] = '.';
    text += "\"" + row + "\",\n";
  }
  return text + "};\n";
}

const std::string kShortRow = "/* XPM */\n\"4 2 1 1\",\n\"a c red\",\n\"aaaa\",\n\"aa\"\n";

struct BatchCase {
  const char* name;
  const char* args;
  int status;
  const char* err;
  std::vector<std::string> outputs;  // in out/ afterwards
};

const BatchCase kBatches[] = {
    {"AllGood", "to-png -d out a.xpm icons/b.xpm", 0, "", {"a.png", "b.png"}},
    {"OneBadFileTheRestGoOn",
     "to-png -d out a.xpm short.xpm missing.xpm icons/b.xpm",
     1,
     "xpmconv: short.xpm: cannot load: row 1 ends after 2 of its 4 pixels\n"
     "xpmconv: missing.xpm: No such file or directory\n",
     {"a.png", "b.png"}},
    {"LongOptionsOnManyThreads",
     "to-png --output-dir=out --jobs 4 a.xpm short.xpm icons/b.xpm",
     1,
     "xpmconv: short.xpm: cannot load: row 1 ends after 2 of its 4 pixels\n",
     {"a.png", "b.png"}},
    {"FromPng",
     "from-png -d out -q a.png bad.png",
     1,
     "xpmconv: bad.png: not a PNG file\n",
     {"a.xpm"}},
    {"Names",
     "to-png -qd out a.b.xpm .hidden noext",
     0,
     "",
     {".hidden.png", "a.b.png", "noext.png"}},
    {"FolderWithSlash", "to-png -dout/ a.xpm", 0, "", {"a.png"}},
    {"SameNameTwice",
     "to-png -d out a.xpm icons/a.xpm",
     1,
     "xpmconv: icons/a.xpm: has the same output as a.xpm (out/a.png); not converted\n",
     {"a.png"}},
    {"InputInTheFolder", "to-png -d . a.xpm", 0, "", {}},
    {"MissingFolder",
     "to-png -d nowhere a.xpm",
     1,
     "xpmconv: nowhere: No such file or directory\n",
     {}},
    {"FolderIsAFile", "to-png -d a.xpm a.xpm", 1, "xpmconv: a.xpm: is not a directory\n", {}},
    {"StandardInput",
     "to-png -d out -",
     2,
     "xpmconv: -d takes named files, not standard input ('-') (see xpmconv --help)\n",
     {}},
    {"NoInput",
     "to-png -d out",
     2,
     "xpmconv: to-png -d DIR needs at least one input (see xpmconv --help)\n",
     {}},
    {"NoJobs",
     "to-png -j 0 -d out a.xpm",
     2,
     "xpmconv: -j takes a number of files from 1 to 64, not '0' (see xpmconv --help)\n",
     {}},
    {"TooManyJobs",
     "to-png -j65 -d out a.xpm",
     2,
     "xpmconv: -j takes a number of files from 1 to 64, not '65' (see xpmconv --help)\n",
     {}},
    {"NoFolder", "to-png a.xpm -d", 2, "xpmconv: -d needs a value (see xpmconv --help)\n", {}},
    {"UnknownLetterAmongFlags",
     "to-png -qx a.xpm a.png",
     2,
     "xpmconv: unknown option '-x' for to-png (see xpmconv --help)\n",
     {}},
    {"NotForOtherCommands",
     "check -q a.xpm",
     2,
     "xpmconv: unknown option '-q' for check (see xpmconv --help)\n",
     {}},
};

class XpmconvBatchTest : public testing::TestWithParam<BatchCase> {};

TEST_P(XpmconvBatchTest, EachFileAloneIntoTheFolder) {
  const BatchCase& c = GetParam();
  const std::string dir = TestDir();
  fs::create_directory(dir + "/out");
  fs::create_directory(dir + "/icons");
  for (const char* name : {"a.xpm", "icons/a.xpm", "a.b.xpm", ".hidden", "noext"}) {
    WriteFile(dir + "/" + name, kTwoColors);
  }
  WriteFile(dir + "/icons/b.xpm", Numbered(1));
  WriteFile(dir + "/short.xpm", kShortRow);
  WriteFile(dir + "/bad.png", "not a PNG");
  WritePng(dir + "/a.png", 2, 1, PNG_FORMAT_RGB, {255, 0, 0, 0, 0, 255});
  const Outcome outcome = Xpmconv(dir, c.args);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(Outputs(dir + "/out"), c.outputs);
  if (std::string(c.name) == "InputInTheFolder") {
    EXPECT_EQ(ReadPng(dir + "/a.png", PNG_FORMAT_RGBA).width, 4u);
  }
  for (const std::string& name : c.outputs) {
    if (name.ends_with(".png")) {
      EXPECT_EQ(ReadPng(dir + "/out/" + name, PNG_FORMAT_RGBA).height, 3u) << name;
    } else {
      EXPECT_NE(LoadXpm(dir + "/out/" + name), nullptr) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, XpmconvBatchTest, testing::ValuesIn(kBatches),
                         [](const auto& info) { return std::string(info.param.name); });

// The lines of `text`, sorted: files converted at once report in any order.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Many files on eight threads, both ways: the same outputs byte for byte and
// the same messages as one file after another, and the outputs those files
// give converted each alone (a batch reuses its compressors and buffers).
TEST(XpmconvBatchThreadsTest, ManyThreadsGiveWhatOneGives) {
  const std::string dir = TestDir();
  std::string pngs;
  std::string xpms;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "f" + std::to_string(i);
    WriteFile(dir + "/" + name + ".xpm", i % 13 == 5 ? kShortRow : Numbered(i));
    xpms += " " + name + ".xpm";
    pngs += " " + name + ".png";
  }
  for (const char* folder : {"png1", "png8", "xpm1", "xpm8"})
    fs::create_directory(dir + "/" + folder);
  const Outcome one = Xpmconv(dir, "to-png -d png1" + xpms);
  const Outcome eight = Xpmconv(dir, "to-png -j 8 -d png8" + xpms);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(eight.status, 1);
  EXPECT_EQ(SortedLines(eight.err), SortedLines(one.err));
  EXPECT_EQ(SortedLines(one.err).size(), 5u) << one.err;
  ASSERT_EQ(Listing(dir + "/png8"), Listing(dir + "/png1"));
  for (const std::string& name : Listing(dir + "/png1")) {
    EXPECT_EQ(ReadFileBytes(dir + "/png8/" + name), ReadFileBytes(dir + "/png1/" + name)) << name;
    fs::copy_file(dir + "/png1/" + name, dir + "/" + name);
  }
  std::string written;
  for (const std::string& name : Listing(dir + "/png1")) written += " " + name;
  EXPECT_EQ(Xpmconv(dir, "from-png -d xpm1" + written).status, 0);
  EXPECT_EQ(Xpmconv(dir, "from-png -j8 -d xpm8" + written).status, 0);
  ASSERT_EQ(Listing(dir + "/xpm8"), Listing(dir + "/xpm1"));
  EXPECT_EQ(Listing(dir + "/xpm1").size(), 55u);
  for (const std::string& name : Listing(dir + "/xpm1")) {
    EXPECT_EQ(ReadFileBytes(dir + "/xpm8/" + name), ReadFileBytes(dir + "/xpm1/" + name)) << name;
  }
  for (int i = 0; i < 60; i += 7) {
    const std::string name = "f" + std::to_string(i);
    ASSERT_EQ(Xpmconv(dir, "to-png " + name + ".xpm alone.png").status, 0) << name;
    EXPECT_EQ(ReadFileBytes(dir + "/alone.png"), ReadFileBytes(dir + "/png1/" + name + ".png"))
        << name;
    ASSERT_EQ(Xpmconv(dir, "from-png " + name + ".png xpm1/" + name + "-alone.xpm").status, 0);
    const std::string alone = ReadFileBytes(dir + "/xpm1/" + name + "-alone.xpm");
    const std::string batched = ReadFileBytes(dir + "/xpm1/" + name + ".xpm");
    // The array name comes from the output's name.
    EXPECT_EQ(alone.substr(alone.find("] = {")), batched.substr(batched.find("] = {"))) << name;
  }
}

// What the program writes on a terminal: run under script(1), which gives it
// a pseudo-terminal as standard output and error.
std::string OnTerminal(const std::string& dir, const std::string& args) {
  const std::string log = dir + ".pty";
  const std::string command = "cd " + ShellQuote(dir) + " && script -qec " +
                              ShellQuote("'" XPMCONV_PATH "' " + args) + " /dev/null > " +
                              ShellQuote(log) + " 2>&1 < /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadFileBytes(log);
}

TEST(XpmconvBatchProgressTest, OnlyOnATerminalAndNotWithQuiet) {
  if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1)";
  const std::string dir = TestDir();
  fs::create_directory(dir + "/out");
  WriteFile(dir + "/a.xpm", kTwoColors);
  fs::create_directory(dir + "/icons");
  WriteFile(dir + "/icons/b.xpm", Numbered(2));
  const std::string shown = OnTerminal(dir, "to-png -d out a.xpm icons/b.xpm");
  EXPECT_NE(shown.find("[1/2] a.xpm"), std::string::npos) << shown;
  EXPECT_NE(shown.find("[2/2] icons/b.xpm"), std::string::npos) << shown;
  // The line is cleared at the end, so that the prompt starts on a clean line.
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
  EXPECT_EQ(OnTerminal(dir, "to-png -q -d out a.xpm icons/b.xpm"), "");
  // Not a batch: nothing to show.
  EXPECT_EQ(OnTerminal(dir, "to-png a.xpm out/a.png"), "");
  // Without a terminal (standard error to a file), no progress.
  const Outcome piped = Xpmconv(dir, "to-png -d out a.xpm icons/b.xpm");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

TEST(XpmconvBatchTest, QuietLeavesOutTheNotes) {
  const std::string dir = TestDir();
  std::vector<std::uint8_t> translucent(4 * 2 * 2, 200);
  WritePng(dir + "/t.png", 2, 2, PNG_FORMAT_RGBA, translucent);
  WriteFile(dir + "/a.xpm", kTwoColors);
  fs::create_directory(dir + "/out");
  const std::string no_such_color =
      "xpmconv: a.xpm: note: no pixel is of the --transparent color '#123456'\n";
  struct Case {
    const char* args;
    std::string err;
  };
  const Case kCases[] = {
      {"from-png --depth 32 t.png t.xpm", ByteCodedNote("t.xpm", 32)},
      {"from-png --depth 32 -q t.png t.xpm", ""},
      {"from-png --depth 32 -d out t.png", ByteCodedNote("out/t.xpm", 32)},
      {"from-png --depth 32 -qd out t.png", ""},
      {"to-png --transparent '#123456' a.xpm a.png", no_such_color},
      {"to-png --transparent '#123456' -q a.xpm a.png", ""},
      {"to-png --transparent '#123456' -d out a.xpm", no_such_color},
      {"to-png --transparent '#123456' --quiet -d out a.xpm", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    const Outcome outcome = Xpmconv(dir, c.args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, c.err);
  }
}

TEST(XpmconvHelpTest, HelpCommand) {
  const std::string dir = TestDir();
  const Outcome all = Xpmconv(dir, "help");
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, Xpmconv(dir, "--help").out);
  EXPECT_NE(all.out.find("-d DIR"), std::string::npos);
  const Outcome to_png = Xpmconv(dir, "help to-png");
  EXPECT_EQ(to_png.status, 0);
  EXPECT_TRUE(to_png.out.starts_with("Usage: xpmconv to-png ")) << to_png.out;
  EXPECT_NE(to_png.out.find("--opaque keeps them opaque"), std::string::npos);
  EXPECT_NE(to_png.out.find("-j N (--jobs N)"), std::string::npos);
  EXPECT_EQ(to_png.out.find("from-png picks"), std::string::npos) << to_png.out;
  EXPECT_NE(to_png.out.find("Exit status"), std::string::npos);
  EXPECT_EQ(Xpmconv(dir, "to-png --help").out, to_png.out);
  EXPECT_EQ(Xpmconv(dir, "to-png a.xpm -h").out, to_png.out);
  EXPECT_EQ(Xpmconv(dir, "convert --help").out, all.out);
  const Outcome unknown = Xpmconv(dir, "help convert");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "xpmconv: unknown command 'convert' (see xpmconv --help)\n");
}

// A signal while a batch runs: the file under way (here one read from a FIFO,
// which waits for its writer) is finished, no other is started, and then the
// signal ends xpmconv; a second signal ends it at once. Nothing half-written
// or temporary is left either way.
TEST(XpmconvBatchSignalTest, FilesUnderWayAreFinishedUnlessSignalledTwice) {
  for (const int signals : {1, 2}) {
    SCOPED_TRACE(std::to_string(signals) + " signal(s)");
    const std::string dir = TestDir();
    fs::create_directory(dir + "/out");
    WriteFile(dir + "/a.xpm", kTwoColors);
    WriteFile(dir + "/b.xpm", Numbered(3));
    const std::string fifo = dir + "/fifo.xpm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SpawnedXpmconv run(dir, {"to-png", "-d", "out", "a.xpm", "fifo.xpm", "b.xpm"});
    // Opening the writing end succeeds once xpmconv has the FIFO open.
    int writer = -1;
    for (int tries = 0; writer < 0 && tries < 1000; ++tries) {
      writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(writer, 0) << "xpmconv never opened the FIFO";
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    // The second signal only once the first is taken: two pending ones
    // would be one.
    const std::string said =
        "xpmconv: SIGTERM: finishing the files under way; again to stop at once\n";
    for (int tries = 0; ReadFileBytes(dir + ".stderr") != said && tries < 2000; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(::waitpid(run.pid(), nullptr, WNOHANG), 0) << "ended before its file was done";
    SpawnedXpmconv::Ending ending;
    if (signals == 2) {
      ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
      ending = run.Wait();  // before the FIFO's end of data could end its file
      ::close(writer);
    } else {
      const std::string text = Numbered(4);
      EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(writer);
      ending = run.Wait();
    }
    EXPECT_EQ(ending.signal, SIGTERM);
    EXPECT_EQ(ending.err, said);
    const std::vector<std::string> written = signals == 1
                                                 ? std::vector<std::string>{"a.png", "fifo.png"}
                                                 : std::vector<std::string>{"a.png"};
    EXPECT_EQ(Listing(dir + "/out"), written);
    if (signals == 1) {
      EXPECT_EQ(ReadPng(dir + "/out/fifo.png", PNG_FORMAT_RGBA).width, 4u);
    }
  }
}

// The same on a file system without unnamed temporary files (the test shim
// takes O_TMPFILE away): the file under way has its named temporary file
// when the signals come, and a second signal removes it before it ends
// xpmconv, as the first leaves it to be renamed into place.
TEST(XpmconvBatchSignalTest, SecondSignalRemovesANamedTemporary) {
  for (const int signals : {1, 2}) {
    SCOPED_TRACE(std::to_string(signals) + " signal(s)");
    const std::string dir = TestDir();
    fs::create_directory(dir + "/out");
    WriteFile(dir + "/a.xpm", kTwoColors);
    const std::string fifo = dir + "/fifo.xpm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SpawnedXpmconv run(dir, {"to-png", "-d", "out", "a.xpm", "fifo.xpm"}, "", -1,
                       {"LD_PRELOAD=" XPM_READ_FAULTS_PATH, "XPM_NO_TMPFILE=1",
                        // A sanitizer's runtime would otherwise insist on being loaded first.
                        "ASAN_OPTIONS=" + std::string(std::getenv("ASAN_OPTIONS") != nullptr
                                                          ? std::getenv("ASAN_OPTIONS")
                                                          : "") +
                            ":verify_asan_link_order=0"});
    int writer = -1;
    for (int tries = 0; writer < 0 && tries < 1000; ++tries) {
      writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(writer, 0) << "xpmconv never opened the FIFO";
    // All but the last row: the output is open and the load waits for more.
    const std::string text = Numbered(4);
    const std::size_t part = text.rfind("\n\"") + 1;
    ASSERT_EQ(::write(writer, text.data(), part), static_cast<ssize_t>(part));
    auto temporaries = [&] {
      std::size_t count = 0;
      for (const std::string& name : Listing(dir + "/out")) count += name.starts_with(".xpmconv-");
      return count;
    };
    for (int tries = 0; temporaries() == 0 && tries < 2000; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(temporaries(), 1u) << "no named temporary file while the FIFO's file is read";
    const std::string said =
        "xpmconv: SIGTERM: finishing the files under way; again to stop at once\n";
    ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
    for (int tries = 0; ReadFileBytes(dir + ".stderr") != said && tries < 2000; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SpawnedXpmconv::Ending ending;
    if (signals == 2) {
      ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
      ending = run.Wait();
      ::close(writer);
    } else {
      ASSERT_EQ(::write(writer, text.data() + part, text.size() - part),
                static_cast<ssize_t>(text.size() - part));
      ::close(writer);
      ending = run.Wait();
    }
    EXPECT_EQ(ending.signal, SIGTERM);
    EXPECT_EQ(ending.err, said);
    const std::vector<std::string> written =
        signals == 1 ? std::vector<std::string>{"a.png", "fifo.png"}
                     : std::vector<std::string>{"a.png"};
    EXPECT_EQ(Listing(dir + "/out"), written);
  }
}

// The fdatasync calls of a run, as strace sees them; -1 when strace cannot run.
int Syncs(const std::string& dir, const std::string& args) {
  const std::string trace = dir + ".strace";
  // LeakSanitizer cannot run under ptrace: a sanitizer build leaves it out here.
  const std::string command = "cd " + ShellQuote(dir) +
                              " && ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -qq -e "
                              "trace=fdatasync -o " +
                              ShellQuote(trace) + " '" XPMCONV_PATH "' " + args + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return -1;
  const std::string calls = ReadFileBytes(trace);
  int count = 0;
  for (std::size_t at = calls.find("fdatasync("); at != std::string::npos;
       at = calls.find("fdatasync(", at + 1)) {
    ++count;
  }
  return count;
}

TEST(XpmconvBatchTest, OnlyAReplacementWaitsForTheDisk) {
  const std::string dir = TestDir();
  WriteFile(dir + "/a.xpm", kTwoColors);
  if (std::system("strace -qq -e trace=none true 2>/dev/null") != 0) GTEST_SKIP() << "no strace";
  EXPECT_EQ(Syncs(dir, "to-png a.xpm a.png"), 0);
  EXPECT_EQ(Syncs(dir, "to-png a.xpm a.png"), 1);
  EXPECT_EQ(Syncs(dir, "from-png a.png b.xpm"), 0);
  EXPECT_EQ(Syncs(dir, "from-png a.png b.xpm"), 1);
}

}  // namespace
