// SPDX-License-Identifier: MIT
// Helpers of the tests that hand files to independent XPM tools and read what
// they make: scratch files, finding and running the tools, binary PPM images,
// and holding a bitmap's palette colors against a tool's pixels.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quillon-xpm/host/bitmap.h"

namespace Quillon::Testing {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// An image as its pixels, row by row from the top.
struct RgbImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<Rgb> pixels;
};

// A file in the temporary directory, removed when the test ends. `name` is
// made unique to this process.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& name);
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Whether `tool` is a command the shell finds.
[[nodiscard]] bool HaveTool(const std::string& tool);

// Runs `command` through the shell with its standard error discarded; true
// when it exits with status 0.
[[nodiscard]] bool RunQuietly(const std::string& command);

// Runs `command` through the shell as it is; its exit status, or -1 when it
// did not exit normally.
[[nodiscard]] int RunShell(const std::string& command);

// Writes `image` as a binary PPM (P6) with 8-bit samples.
[[nodiscard]] bool WritePpm(const RgbImage& image, const std::string& path);

// A binary PPM (P6) as the tools write it, samples scaled to 8 bits; nullopt
// for anything else or when the file cannot be read.
[[nodiscard]] std::optional<RgbImage> ReadPpm(const std::string& path);

// An image as a tool read it, with the pixels it made transparent (one flag
// a pixel, in the order of `rgb.pixels`).
struct RgbaImage {
  RgbImage rgb;
  std::vector<bool> transparent;
};

// What ImageMagick's `convert FILE txt:-` reads from the image file at `path`.
// Each channel must be exactly one of the 256 levels of the tool's range (a
// multiple of 257 out of 65535): any other value is added as a failure and
// gives nullopt, as does a tool that fails. A pixel of alpha 0 is transparent.
[[nodiscard]] std::optional<RgbaImage> ReadWithImageMagick(const std::string& path);

// What netpbm's `xpmtoppm` reads from the XPM file at `path`, its alpha mask
// (-alphaout) telling the transparent pixels; nullopt when it fails.
[[nodiscard]] std::optional<RgbaImage> ReadWithXpmtoppm(const std::string& path);

// Every pixel of the 8-bit `bitmap`, the codec's side, by its palette color
// against the same pixel of `peer`: the channels must be equal.
void ExpectPeerColors(const Quillon::Host::Bitmap& bitmap, const RgbImage& peer);

// X11's color database (x11-common's rgb.txt) by lower-cased name with
// blanks dropped: the values each spelling gives. Empty where the machine has
// no rgb.txt.
[[nodiscard]] std::map<std::string, std::set<std::vector<int>>> ReadX11Database();

}  // namespace Quillon::Testing
