// SPDX-License-Identifier: MIT
// Helpers of the tests that run the built xpmconv: a scratch folder per test,
// running the program (through the shell, or spawned directly to watch it or
// measure it), and PNG files read and written with libpng's simplified API,
// independent of xpmconv's own PNG code.
#pragma once

#include <png.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/pixel_layout.h"

namespace Quillon::Testing {

// A 4 x 3 palette file with "None" and red; its array is `a`.
inline const std::string kTwoColors = R"(/* XPM */
static char *a[] = {
"4 3 2 1",
"  c None",
". c #FF0000",
" .. ",
".  .",
" .. "
};
)";

// Whether this is a sanitizer build (the tests are built as xpmconv is), whose
// runtime's own memory, address space and descriptors say nothing of
// xpmconv's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// A `side` x `side` palette file of four colors in noise (array `n`), whose
// PNG hardly compresses.
std::string NoiseXpm(std::size_t side);

// A fresh folder for the running test, inside the build tree.
std::string TestDir();

void WriteFile(const std::string& path, const std::string& bytes);

// The names in a folder, sorted; a leftover temporary file shows up here.
std::vector<std::string> Listing(const std::string& dir);

// `text` as one shell word, whatever bytes it holds.
std::string ShellQuote(const std::string& text);

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `xpmconv ARGS` in `dir` through the shell; `prefix` runs first in the
// same shell (for ulimit, umask, or a pipe into it).
Outcome Xpmconv(const std::string& dir, const std::string& args, const std::string& prefix = "");

// xpmconv started directly in `dir` with `args`, its output in `dir`.stdout
// and `dir`.stderr; its standard input is `input` (a path in `dir`, or
// absolute) when given, else `input_fd` when given. `env` holds NAME=VALUE
// settings added to this process's environment for it.
class SpawnedXpmconv {
 public:
  SpawnedXpmconv(const std::string& dir, const std::vector<std::string>& args,
                 const std::string& input = "", int input_fd = -1,
                 const std::vector<std::string>& env = {});
  SpawnedXpmconv(const SpawnedXpmconv&) = delete;
  SpawnedXpmconv& operator=(const SpawnedXpmconv&) = delete;
  ~SpawnedXpmconv();

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Waits for the end: the exit status (-1 when a signal ended it), the
  // signal (0 when none), the peak resident memory in KiB. With
  // `kill_above_kib`, a run whose resident memory grows beyond it is killed
  // (SIGKILL), so that a fault fails the test before it fills the machine.
  struct Ending {
    int status = -1;
    int signal = 0;
    long max_rss_kib = 0;
    std::string err;
  };
  Ending Wait(long kill_above_kib = 0);

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// `bytes` bytes of noise that compress badly, the same every time.
std::vector<std::uint8_t> Noise(std::size_t bytes);

// The error line from-png adds when it writes the byte-coded form.
std::string ByteCodedNote(const std::string& out, std::int32_t bits, bool plain_codec = false);

// Loads through the information request and the load, as xpmconv does; null
// when either fails.
std::unique_ptr<Quillon::Host::Bitmap> LoadXpm(const std::string& path);

// The color of a pixel of a loaded bitmap (for 8 bits, its palette entry).
Quillon::Host::Rgba PixelOf(const Quillon::Host::Bitmap& bitmap, std::int32_t x, std::int32_t y);

struct Png {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<std::uint8_t> pixels;    // as `format` asks
  std::vector<std::uint8_t> colormap;  // colormap formats only, as `format` asks
  bool indexed_file = false;           // the file itself is a palette PNG
};

Png ReadPng(const std::string& path, png_uint_32 format);

void WritePng(const std::string& path, png_uint_32 width, png_uint_32 height, png_uint_32 format,
              const std::vector<std::uint8_t>& pixels,
              const std::vector<std::uint8_t>& colormap = {});

}  // namespace Quillon::Testing
