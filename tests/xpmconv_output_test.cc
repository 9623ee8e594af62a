// SPDX-License-Identifier: MIT
// Where xpmconv's outputs go: regular and new files replaced whole, links
// followed, devices and FIFOs written directly, "-" as standard output, modes
// kept, the input never written over, and no temporary file left when a
// signal ends a save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"
#include "tools/output/output_file.h"

namespace {

namespace fs = std::filesystem;
using namespace Quillon::Testing;

const std::string kIcon = R"(/* XPM */
static char *icon[] = {
"2 2 2 1",
"a c #000000",
"b c #FFFFFF",
"ab",
"ba"
};
)";

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

bool IsPng(const std::string& bytes) { return bytes.starts_with(kPngSignature); }

fs::file_type TypeOf(const std::string& path) { return fs::symlink_status(path).type(); }

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

struct OutputCase {
  const char* name;
  const char* setup;  // shell commands run in the folder first
  std::string args;
  const char* prefix;  // before xpmconv in its shell
  int status;
  const char* err;
  // What the folder holds afterwards; the outcome's standard output too.
  std::function<void(const std::string& dir, const Outcome& outcome)> check;
  // out.fifo has a reader, opened before xpmconv starts; what it reads
  // stands in the outcome's standard output.
  bool fifo_reader = false;
};

// Opens the reading end of the FIFO `path` without waiting for a writer.
int OpenFifoReader(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// What a writer that has ended left in the FIFO open as `reader`.
std::string DrainFifo(int reader) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// Ends a run that waits for ever (a FIFO's open) after 20 s.
constexpr const char* kWatchdog = "{ (sleep 20; kill -KILL $$) >/dev/null 2>&1 & };";

const std::string kLongName = std::string(251, 'n') + ".png";  // 255 bytes, NAME_MAX

const OutputCase kOutputs[] = {
    {"NewFileGetsModeFromUmask", "", "to-png icon.xpm out.png", "umask 027;", 0, "",
     [](const std::string& dir, const Outcome&) {
       EXPECT_TRUE(IsPng(ReadFileBytes(dir + "/out.png")));
       EXPECT_EQ(ModeOf(dir + "/out.png"), 0640u);
     }},
    {"ExistingFileKeepsItsMode", "echo old > out.png; chmod 604 out.png", "to-png icon.xpm out.png",
     "umask 077;", 0, "",
     [](const std::string& dir, const Outcome&) {
       EXPECT_TRUE(IsPng(ReadFileBytes(dir + "/out.png")));
       EXPECT_EQ(ModeOf(dir + "/out.png"), 0604u);
     }},
    {"SymlinkIsFollowedAndStays",
     "mkdir sub; echo old > sub/target.png; ln -s sub/target.png link.png",
     "to-png icon.xpm link.png", "", 0, "",
     [](const std::string& dir, const Outcome&) {
       EXPECT_EQ(TypeOf(dir + "/link.png"), fs::file_type::symlink);
       EXPECT_TRUE(IsPng(ReadFileBytes(dir + "/sub/target.png")));
       EXPECT_EQ(Listing(dir + "/sub"), std::vector<std::string>{"target.png"});
     }},
    {"ChainOfSymlinksToANewFile", "ln -s second.xpm first.xpm; ln -s new.xpm second.xpm",
     "from-png icon.png first.xpm", "", 0, "",
     [](const std::string& dir, const Outcome&) {
       EXPECT_EQ(TypeOf(dir + "/first.xpm"), fs::file_type::symlink);
       EXPECT_EQ(TypeOf(dir + "/second.xpm"), fs::file_type::symlink);
       EXPECT_TRUE(ReadFileBytes(dir + "/new.xpm").starts_with("/* XPM */"));
     }},
    {"FifoIsWrittenDirectly", "mkfifo out.fifo", "to-png icon.xpm out.fifo", "", 0, "",
     [](const std::string& dir, const Outcome& outcome) {
       EXPECT_EQ(TypeOf(dir + "/out.fifo"), fs::file_type::fifo);
       EXPECT_TRUE(IsPng(outcome.out));
     },
     true},
    {"SaveToFifo", "mkfifo out.fifo", "from-png icon.png out.fifo", "", 0, "",
     [](const std::string& dir, const Outcome& outcome) {
       EXPECT_EQ(TypeOf(dir + "/out.fifo"), fs::file_type::fifo);
       EXPECT_NE(outcome.out.find("static char *out[] = {"), std::string::npos);
     },
     true},
    // A FIFO that no process reads is said so at once, not waited on, in a
    // single conversion and in a batch, whose other files go on.
    {"FifoWithoutReader", "mkfifo out.fifo", "to-png icon.xpm out.fifo", kWatchdog, 1,
     "xpmconv: out.fifo: cannot write: no process is reading the FIFO\n", nullptr},
    {"SaveToFifoWithoutReader", "mkfifo out.fifo", "from-png icon.png out.fifo", kWatchdog, 1,
     "xpmconv: out.fifo: cannot write: no process is reading the FIFO\n", nullptr},
    {"BatchFifoWithoutReader", "mkdir out sub; cp icon.xpm sub/other.xpm; mkfifo out/icon.png",
     "to-png -d out icon.xpm sub/other.xpm", kWatchdog, 1,
     "xpmconv: out/icon.png: cannot write: no process is reading the FIFO\n",
     [](const std::string& dir, const Outcome&) {
       EXPECT_EQ(TypeOf(dir + "/out/icon.png"), fs::file_type::fifo);
       EXPECT_TRUE(IsPng(ReadFileBytes(dir + "/out/other.png")));
     }},
    {"CharacterDevice", "mknod null c 1 3", "to-png icon.xpm null", "", 0, "",
     [](const std::string& dir, const Outcome&) {
       EXPECT_EQ(TypeOf(dir + "/null"), fs::file_type::character);
     }},
    {"SymlinkToAPipe", "ln -s /proc/self/fd/1 out-link", "to-png icon.xpm out-link | cat", "", 0,
     "",
     [](const std::string& dir, const Outcome& outcome) {
       EXPECT_TRUE(IsPng(outcome.out));
       EXPECT_EQ(TypeOf(dir + "/out-link"), fs::file_type::symlink);
     }},
    {"DashIsStandardOutput", "", "to-png icon.xpm -", "", 0, "",
     [](const std::string& dir, const Outcome& outcome) {
       EXPECT_TRUE(IsPng(outcome.out));
       EXPECT_FALSE(fs::exists(dir + "/-"));
     }},
    {"SaveToStandardOutputNamesTheArrayAfterTheInput", "", "from-png icon.png -", "", 0, "",
     [](const std::string&, const Outcome& outcome) {
       EXPECT_NE(outcome.out.find("static char *icon[] = {"), std::string::npos);
     }},
    {"NameOfNameMaxBytes", "", "to-png icon.xpm " + kLongName, "", 0, "",
     [](const std::string& dir, const Outcome&) {
       EXPECT_TRUE(IsPng(ReadFileBytes(dir + "/" + kLongName)));
     }},
    {"NameBeyondNameMax", "", "to-png icon.xpm n" + kLongName, "", 1,
     "xpmconv: n"
     "nnnn"
     "...: cannot create: File name too long\n",
     nullptr},
    {"InputItselfIsRefused", "", "from-png icon.png icon.png", "", 1,
     "xpmconv: icon.png: is the input file; not written over\n", nullptr},
    {"InputThroughALinkIsRefused", "ln -s icon.xpm link.xpm", "to-png icon.xpm link.xpm", "", 1,
     "xpmconv: link.xpm: is the input file; not written over\n", nullptr},
    {"InputThroughAHardLinkIsRefused", "ln icon.png hard.png", "from-png icon.png hard.png", "", 1,
     "xpmconv: hard.png: is the input file; not written over\n", nullptr},
    {"Directory", "mkdir out.png", "to-png icon.xpm out.png", "", 1,
     "xpmconv: out.png: is a directory\n", nullptr},
    {"LinkLoop", "ln -s loop.png loop.png", "to-png icon.xpm loop.png", "", 1,
     "xpmconv: loop.png: cannot create: Too many levels of symbolic links\n", nullptr},
};

class XpmconvOutputTest : public testing::TestWithParam<OutputCase> {};

TEST_P(XpmconvOutputTest, WritesWhereOutPoints) {
  const OutputCase& c = GetParam();
  if (std::string(c.name) == "CharacterDevice" && ::geteuid() != 0) {
    GTEST_SKIP() << "mknod needs root";
  }
  const std::string dir = TestDir();
  WriteFile(dir + "/icon.xpm", kIcon);
  ASSERT_EQ(Xpmconv(dir, "to-png icon.xpm icon.png").status, 0);
  if (*c.setup != '\0') {
    ASSERT_EQ(RunShell("cd " + ShellQuote(dir) + " && " + c.setup), 0);
  }
  const std::vector<std::string> before = Listing(dir);
  const int reader = c.fifo_reader ? OpenFifoReader(dir + "/out.fifo") : -1;
  if (c.fifo_reader) {
    ASSERT_GE(reader, 0) << std::strerror(errno);
  }
  Outcome outcome = Xpmconv(dir, c.args, c.prefix);
  if (reader >= 0) {
    outcome.out = DrainFifo(reader);
    ::close(reader);
  }
  EXPECT_EQ(outcome.status, c.status);
  const std::string err = c.err;
  const std::size_t elided = err.find("...");
  if (elided == std::string::npos) {
    EXPECT_EQ(outcome.err, err);
  } else {
    EXPECT_TRUE(outcome.err.starts_with(err.substr(0, elided))) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(err.substr(elided + 3))) << outcome.err;
  }
  if (c.check) c.check(dir, outcome);
  if (c.status != 0) {
    EXPECT_EQ(Listing(dir), before);
  }
  // Nothing but what the case made: no temporary file stays.
  for (const std::string& name : Listing(dir)) EXPECT_FALSE(name.starts_with(".")) << name;
}

INSTANTIATE_TEST_SUITE_P(Outputs, XpmconvOutputTest, testing::ValuesIn(kOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A save ended by a signal -------------------------------------------------

// The path of a file xpmconv holds open in `folder`, or empty when none.
std::string OpenFileIn(pid_t pid, const std::string& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with(folder + "/")) return entry.path().string();
  }
  return {};
}

class XpmconvSignalTest : public testing::TestWithParam<int> {
 protected:
  // A 3000 x 3000 noise image: its 24-bit save writes 54 MB.
  static void SetUpTestSuite() {
    const std::string dir = fs::path(XPM_TEST_BINARY_DIR) / "xpmconv_runs";
    fs::create_directories(dir);
    large_png_ = dir + "/signal-large.png";
    WritePng(large_png_, 3000, 3000, PNG_FORMAT_RGB, Noise(3 * 3000 * 3000));
  }
  static std::string large_png_;
};

std::string XpmconvSignalTest::large_png_;

// Starts the save of the large image into `out` and sends the signal once the
// output is open and has data in it. False when the save ended first.
bool SignalMidway(const std::string& dir, const std::string& png, const std::string& out,
                  int signal_number, SpawnedXpmconv::Ending& ending) {
  SpawnedXpmconv run(dir, {"from-png", png, "out/killed.xpm"});
  bool writing = false;
  // Up to a minute: a true-color save learns all 9 million colors before it
  // writes its first byte, which takes long in a sanitizer build.
  for (int i = 0; i < 300000 && !writing; ++i) {
    const std::string open = OpenFileIn(run.pid(), out);
    std::error_code error;
    writing = !open.empty() && fs::file_size(open, error) > 0 && !error;
    if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (writing) writing = ::kill(run.pid(), signal_number) == 0;
  ending = run.Wait();
  return writing && ending.signal == signal_number;
}

TEST_P(XpmconvSignalTest, SaveEndedMidwayLeavesNoFile) {
  const int signal_number = GetParam();
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "output exists" : "new output");
    const std::string dir = TestDir();
    const std::string out = dir + "/out";
    fs::create_directories(out);
    // On a busy machine the save may end before the signal: then again.
    bool ended_midway = false;
    for (int attempt = 0; attempt < 5 && !ended_midway; ++attempt) {
      fs::remove(out + "/killed.xpm");
      if (existing) WriteFile(out + "/killed.xpm", "old");
      SpawnedXpmconv::Ending ending;
      ended_midway = SignalMidway(dir, large_png_, out, signal_number, ending);
    }
    ASSERT_TRUE(ended_midway) << "the save always ended before the signal";
    EXPECT_EQ(Listing(out),
              existing ? std::vector<std::string>{"killed.xpm"} : std::vector<std::string>{});
    if (existing) {
      EXPECT_EQ(ReadFileBytes(out + "/killed.xpm"), "old");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, XpmconvSignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// --- The output file on its own ------------------------------------------------

using Quillon::Tools::OutputFile;

class OutputFileTest : public testing::TestWithParam<OutputFile::Temporary> {};

TEST_P(OutputFileTest, CommitPutsTheFileInPlaceWithItsMode) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "output exists" : "new output");
    const std::string dir = TestDir();
    const std::string path = dir + "/out.xpm";
    if (existing) {
      WriteFile(path, "old");
      fs::permissions(path, fs::perms::owner_read | fs::perms::others_read);
    }
    const mode_t mask = ::umask(022);
    {
      OutputFile output;
      std::string error;
      ASSERT_TRUE(output.Open(path, nullptr, error, GetParam())) << error;
      ASSERT_EQ(::write(output.fd(), "new", 3), 3);
      ASSERT_TRUE(output.Commit(error)) << error;
    }
    ::umask(mask);
    EXPECT_EQ(ReadFileBytes(path), "new");
    EXPECT_EQ(ModeOf(path), existing ? 0404u : 0644u);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.xpm"});
  }
}

// A file that comes under the name while a new output is written (another
// program's) is replaced whole, as one that was there, with no temporary file
// left; written through OpenStream, whose close leaves the descriptor open.
TEST_P(OutputFileTest, FileThatCameMeanwhileIsReplaced) {
  for (const bool in_folder : {false, true}) {
    SCOPED_TRACE(in_folder ? "in a folder" : "in the current folder");
    const std::string dir = fs::absolute(TestDir());
    const std::string path = in_folder ? dir + "/out.png" : "out.png";
    const std::string cwd = fs::current_path();
    if (!in_folder) fs::current_path(dir);
    {
      OutputFile output;
      std::string error;
      ASSERT_TRUE(output.Open(path, nullptr, error, GetParam())) << error;
      WriteFile(path, "came meanwhile");
      std::FILE* stream = output.OpenStream();
      ASSERT_NE(stream, nullptr);
      EXPECT_GE(std::fputs("new", stream), 0);
      EXPECT_EQ(std::fclose(stream), 0);
      EXPECT_TRUE(output.Commit(error)) << error;
    }
    if (!in_folder) fs::current_path(cwd);
    EXPECT_EQ(ReadFileBytes(dir + "/out.png"), "new");
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.png"});
  }
}

TEST_P(OutputFileTest, NoCommitLeavesNothing) {
  const std::string dir = TestDir();
  {
    OutputFile output;
    std::string error;
    ASSERT_TRUE(output.Open(dir + "/out.xpm", nullptr, error, GetParam())) << error;
    ASSERT_EQ(::write(output.fd(), "partial", 7), 7);
  }
  EXPECT_EQ(Listing(dir), std::vector<std::string>{});
}

// A signal while the named temporary file exists: the handler removes it, and
// the signal still ends the process.
TEST_P(OutputFileTest, SignalLeavesNoTemporaryFile) {
  const std::string dir = TestDir();
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(signal_number));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OutputFile output;
      std::string error;
      if (!output.Open(dir + "/out.xpm", nullptr, error, GetParam())) ::_exit(3);
      if (::write(output.fd(), "partial", 7) != 7) ::_exit(4);
      ::raise(signal_number);
      ::_exit(5);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFSIGNALED(raw)) << "exit " << WEXITSTATUS(raw);
    EXPECT_EQ(WTERMSIG(raw), signal_number);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{});
  }
}

// Outputs written on several threads at once (xpmconv -j): each gets its own
// data, half of them replacing a file, and no temporary file is left.
TEST_P(OutputFileTest, ThreadsWriteTheirOwnOutputs) {
  const std::string dir = TestDir();
  constexpr std::size_t kThreads = 8;
  constexpr std::size_t kEach = 6;
  for (std::size_t i = 0; i < kThreads * kEach; i += 2) {
    WriteFile(dir + "/" + std::to_string(i), "old");
  }
  std::vector<std::string> errors(kThreads);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t i = t * kEach; i < (t + 1) * kEach; ++i) {
          OutputFile output;
          const std::string data = std::to_string(i);
          if (!output.Open(dir + "/" + data, nullptr, errors[t], GetParam()) ||
              ::write(output.fd(), data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
              !output.Commit(errors[t])) {
            errors[t] += " (output " + data + ")";
            return;
          }
        }
      });
    }
  }
  EXPECT_EQ(errors, std::vector<std::string>(kThreads));
  EXPECT_EQ(Listing(dir).size(), kThreads * kEach);
  for (std::size_t i = 0; i < kThreads * kEach; ++i) {
    EXPECT_EQ(ReadFileBytes(dir + "/" + std::to_string(i)), std::to_string(i));
  }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, OutputFileTest,
                         testing::Values(OutputFile::Temporary::kUnnamedIfPossible,
                                         OutputFile::Temporary::kNamed),
                         [](const auto& info) {
                           return std::string(
                               info.param == OutputFile::Temporary::kNamed ? "Named" : "Unnamed");
                         });

}  // namespace
