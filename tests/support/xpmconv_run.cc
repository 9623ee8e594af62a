// SPDX-License-Identifier: MIT
#include "tests/support/xpmconv_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"

// Runs xpmconv as a child process for the tests, makes its input files and reads back what it
// wrote. A run goes either through the shell, which waits for the end, or through posix_spawn,
// which gives the test a process to watch, limit in memory or kill. Both put the output streams in
// files named after the run's directory but beside it, so a listing of the directory does not show
// them. A spawned process is started by the constructor and reaped once, by Wait or else by the
// destructor. The inputs made from noise are the same in every run.
extern char** environ;

namespace Quillon::Testing {

namespace fs = std::filesystem;

std::string TestDir() {
  // Works only while a test is running, as there is no current test otherwise.
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // Parameterized tests have slashes in their names; replaced, the name stays a single folder.
  std::replace(name.begin(), name.end(), '/', '.');
  const fs::path dir = fs::path(XPM_TEST_BINARY_DIR) / "xpmconv_runs" / name;
  // Drops what an earlier run left. A second call within one test also empties the folder.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of this statement, so the bytes are written out
  // and the file closed on return.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order; sorting lets a test compare the whole list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

Outcome Xpmconv(const std::string& dir, const std::string& args, const std::string& prefix) {
  const std::string out = dir + ".stdout";
  const std::string err = dir + ".stderr";
  // `args` and `prefix` reach the shell unquoted, so the caller quotes what needs it. `exec`
  // replaces the shell, so the status is xpmconv's own. The redirections are opened after the
  // `cd`, so `dir` has to be absolute.
  const std::string command = "cd " + ShellQuote(dir) + " && " + prefix +
                              " exec '" XPMCONV_PATH "' " + args + " >" + ShellQuote(out) + " 2>" +
                              ShellQuote(err);
  Outcome outcome;
  outcome.status = RunShell(command);
  outcome.out = ReadFileBytes(out);
  outcome.err = ReadFileBytes(err);
  return outcome;
}

SpawnedXpmconv::SpawnedXpmconv(const std::string& dir, const std::vector<std::string>& args,
                               const std::string& input, int input_fd,
                               const std::vector<std::string>& env)
    : dir_(dir) {
  std::vector<std::string> argv_strings = {XPMCONV_PATH};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argv_strings, which must not grow from here on, as that could move its
  // strings.
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added, so a relative `input` is looked up inside `dir`.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // A named input wins over a descriptor; with neither, the child inherits this process's standard
  // input.
  if (!input.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  } else if (input_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, (dir + ".stdout").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir + ".stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> env_strings = env;
  std::vector<char*> envp;
  // The test's settings go before the inherited ones because getenv takes the first match, so they
  // override a variable of the same name.
  for (std::string& setting : env_strings) envp.push_back(setting.data());
  for (char** setting = environ; *setting != nullptr; ++setting) envp.push_back(*setting);
  envp.push_back(nullptr);
  // posix_spawn returns the error number itself rather than setting errno.
  const int failed = posix_spawn(&pid_, XPMCONV_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    ADD_FAILURE() << "cannot start xpmconv: " << std::strerror(failed);
    // Makes Wait and the destructor do nothing for a process that never started.
    pid_ = -1;
  }
}

SpawnedXpmconv::~SpawnedXpmconv() {
  // Wait resets pid_, so a process already waited for is not signaled again. One still running is
  // killed and reaped, leaving no zombie.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    (void)Wait();
  }
}

namespace {

// The resident memory of a running process in KiB, 0 when unknown. It takes
// no heap: a process started from this one has its memory counted in its
// own peak until it runs its program (posix_spawn shares it), so what this
// one allocates while it watches would show up in the next one's figure.
long ResidentKib(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/statm", static_cast<long>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128] = {};
  // One byte is held back, so the zeroed buffer stays terminated for sscanf.
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  long pages = 0;
  long resident = 0;
  if (got <= 0 || std::sscanf(text, "%ld %ld", &pages, &resident) != 2) return 0;
  // The second figure counts pages: 2560 pages of 4096 bytes are 10240 KiB.
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

SpawnedXpmconv::Ending SpawnedXpmconv::Wait(long kill_above_kib) {
  Ending ending;
  if (pid_ <= 0) return ending;
  int raw = 0;
  rusage usage{};
  pid_t waited;
  for (;;) {
    // Without a limit this blocks until the child ends. With one it returns 0 while the child
    // runs, and the loop looks at its memory about every 2 ms.
    waited = ::wait4(pid_, &raw, kill_above_kib > 0 ? WNOHANG : 0, &usage);
    if (waited < 0 && errno == EINTR) continue;
    if (waited != 0) break;
    // The loop goes on after the kill, so the next waits reap the child and report SIGKILL. An
    // unknown size is 0, which never exceeds the limit.
    if (ResidentKib(pid_) > kill_above_kib) ::kill(pid_, SIGKILL);
    ::usleep(2000);
  }
  // Once reaped, the number may be given to another process, so it must not be kept.
  pid_ = -1;
  if (waited < 0) return ending;
  if (WIFEXITED(raw)) ending.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) ending.signal = WTERMSIG(raw);
  // Linux gives this peak in KiB, and it includes growth that fell between two looks.
  ending.max_rss_kib = usage.ru_maxrss;
  ending.err = ReadFileBytes(dir_ + ".stderr");
  return ending;
}

std::vector<std::uint8_t> Noise(std::size_t bytes) {
  std::vector<std::uint8_t> noise(bytes);
  std::uint32_t state = 1;
  for (std::uint8_t& byte : noise) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte, as the low bits of such a generator repeat after short periods. The
    // fixed start makes the first byte 60, and a shorter request is a prefix of a longer one.
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return noise;
}

std::string NoiseXpm(std::size_t side) {
  std::string xpm = "/* XPM */\nstatic char *n[] = {\n\"" + std::to_string(side) + " " +
                    std::to_string(side) +
                    " 4 1\",\n\"a c #000000\",\n\"b c #FF0000\",\n\"c c #00FF00\",\n"
                    "\"d c #0000FF\",\n";
  const std::vector<std::uint8_t> noise = Noise(side * side);
  for (std::size_t y = 0; y < side; ++y) {
    xpm += '"';
    for (std::size_t x = 0; x < side; ++x) {
      // The remainder picks one of the four colors: the first byte, 60, gives 'a'.
      xpm += static_cast<char>('a' + noise[y * side + x] % 4);
    }
    xpm += "\",\n";
  }
  return xpm + "};\n";
}

std::string ByteCodedNote(const std::string& out, std::int32_t bits, bool plain_codec) {
  return "xpmconv: " + out + ": note: saved at " + std::to_string(bits) +
         " bits per pixel in the byte-coded form, which other XPM readers do not read; " +
         (plain_codec
              ? "an ordinary XPM file holds at most 256 colors (--colors 256 reduces them)\n"
              : "without --byte-coded and --depth it is an ordinary XPM file\n");
}

std::unique_ptr<Quillon::Host::Bitmap> LoadXpm(const std::string& path) {
  FileLoad load = LoadFile(path);
  // Null stands for any failure: a bitmap whose load ran but failed is dropped.
  return load.load_result == 1 ? std::move(load.bitmap) : nullptr;
}

Quillon::Host::Rgba PixelOf(const Quillon::Host::Bitmap& bitmap, std::int32_t x, std::int32_t y) {
  if (bitmap.BitsPerPixel != 8)
    return Quillon::Host::ReadTrueColor(bitmap.Row(y), x, bitmap.BitsPerPixel);
  // An 8-bit pixel is an index into the palette, which has no alpha here, so it counts as opaque.
  const Quillon::Kernel::RgbQuad c = bitmap.Palette()[bitmap.Row(y)[x]];
  return Quillon::Host::Rgba{c.rgbRed, c.rgbGreen, c.rgbBlue, 255};
}

Png ReadPng(const std::string& path, png_uint_32 format) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Png png;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    ADD_FAILURE() << path << ": " << image.message;
    return png;
  }
  // Has to be read before the next line, which replaces the file's own format with the one asked
  // for.
  png.indexed_file = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  image.format = format;
  png.width = image.width;
  png.height = image.height;
  // Both sizes depend on the format set above; the row stride of 0 below means rows without
  // padding.
  png.pixels.resize(PNG_IMAGE_SIZE(image));
  png.colormap.resize(PNG_IMAGE_COLORMAP_SIZE(image));
  if (png_image_finish_read(&image, nullptr, png.pixels.data(), 0,
                            png.colormap.empty() ? nullptr : png.colormap.data()) == 0) {
    ADD_FAILURE() << path << ": " << image.message;
  }
  // For a color-mapped format libpng has now stored the number of entries it used, so the spare
  // ones are cut off.
  png.colormap.resize(PNG_IMAGE_SAMPLE_CHANNELS(format) * std::size_t{image.colormap_entries});
  return png;
}

void WritePng(const std::string& path, png_uint_32 width, png_uint_32 height, png_uint_32 format,
              const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& colormap) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  // Twelve bytes of RGB colormap make 4 entries; an empty colormap makes 0 and is passed as null
  // below.
  image.colormap_entries =
      static_cast<png_uint_32>(colormap.size() / PNG_IMAGE_SAMPLE_CHANNELS(format));
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0,
                                    colormap.empty() ? nullptr : colormap.data()),
            0)
      << image.message;
}

}  // namespace Quillon::Testing
