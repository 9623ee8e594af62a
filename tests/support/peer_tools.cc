// SPDX-License-Identifier: MIT
#include "tests/support/peer_tools.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "tests/support/test_util.h"

namespace Quillon::Testing {

namespace {

// Runs outside image tools through the shell and turns their output into pixels that tests can
// compare with the codec's. The two ReadWith functions have a tool write into scratch files, then
// pass the bytes to the parser for that format: ParsePpm and ParsePbm for xpmtoppm,
// ParseImageMagickText for convert. A parser that finds its input malformed or short gives nullopt
// rather than a partial image. ExpectPeerColors holds such an image against a bitmap pixel by
// pixel, and ReadX11Database supplies the system's color names.
std::optional<RgbImage> ParsePpm(const std::string& bytes) {
  std::size_t at = 0;
  // A comment ends at its newline, which the next round skips as white space, so comments and
  // blanks may alternate freely between header fields.
  const auto skip_space = [&] {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
      } else {
        break;
      }
    }
  };
  const auto number = [&]() -> long {
    skip_space();
    long value = 0;
    const std::size_t start = at;
    // Stopping once value reaches 100000 bounds the result to 999999, so the product of width and
    // height fits a 64-bit long.
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && value < 100000) {
      value = value * 10 + (bytes[at++] - '0');
    }
    // No digits at all gives -1, which the range check below turns down along with 0.
    return at == start ? -1 : value;
  };
  if (!bytes.starts_with("P6")) return std::nullopt;
  at = 2;
  const long width = number();
  const long height = number();
  const long maxval = number();
  if (width < 1 || height < 1 || maxval < 1 || maxval > 65535) return std::nullopt;
  ++at;  // the single white space before the samples
  const std::size_t sample = maxval > 255 ? 2 : 1;
  const auto count = static_cast<std::size_t>(width * height);
  // The min keeps the unsigned subtraction from wrapping when the header ends the file and at is
  // already one past the end. A 2 by 2 image with maxval 255 needs 12 bytes here.
  if (bytes.size() - std::min(at, bytes.size()) < count * 3 * sample) return std::nullopt;
  RgbImage image{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), {}};
  const auto channel = [&](std::size_t i) {
    // Wide samples are big-endian; their high byte is the 8-bit value.
    const auto first =
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i * sample]));
    // Narrow samples are stretched to 0..255, rounding down: 7 with a maxval of 15 gives 7 * 255 /
    // 15 = 119.
    return static_cast<std::uint8_t>(sample == 1 ? first * 255 / static_cast<std::uint32_t>(maxval)
                                                 : first);
  };
  for (std::size_t p = 0; p < count; ++p) {
    image.pixels.push_back({channel(3 * p), channel(3 * p + 1), channel(3 * p + 2)});
  }
  return image;
}

// A binary PBM (P4): true for each black pixel, row by row; nullopt for
// anything else.
std::optional<std::vector<bool>> ParsePbm(const std::string& bytes, std::int32_t width,
                                          std::int32_t height) {
  std::istringstream header(bytes);
  std::string magic;
  long file_width = 0;
  long file_height = 0;
  if (!(header >> magic >> file_width >> file_height) || magic != "P4" ||
      file_width != width || file_height != height) {
    return std::nullopt;
  }
  const auto at = static_cast<std::size_t>(header.tellg()) + 1;  // one white space
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  // Each row is padded to whole bytes, so a width of 10 takes 2 bytes.
  const std::size_t row_bytes = (w + 7) / 8;
  if (bytes.size() < at + row_bytes * h) return std::nullopt;
  std::vector<bool> black;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const auto byte = static_cast<unsigned char>(bytes[at + y * row_bytes + x / 8]);
      // The leftmost pixel is the highest bit: x = 9 reads byte 1 of its row, shifted down by 6.
      black.push_back(((byte >> (7 - x % 8)) & 1u) != 0);
    }
  }
  return black;
}

// ImageMagick's pixel enumeration: "# ImageMagick pixel enumeration: W,H,MAX,
// SPACE", then "x,y: (v,v,v[,a])  ..." a pixel, one value for gray spaces.
std::optional<RgbaImage> ParseImageMagickText(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  long width = 0;
  long height = 0;
  long max = 0;
  if (!std::getline(lines, line) ||
      std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %ld,%ld,%ld", &width, &height,
                  &max) != 3 ||
      width < 1 || height < 1 || width * height > 100000000 || max < 1) {
    ADD_FAILURE() << "not a pixel enumeration: " << line;
    return std::nullopt;
  }
  // Gray spaces list one value a pixel, so a second value there is alpha, not green.
  const bool gray = line.find(",gray") != std::string::npos;
  const auto count = static_cast<std::size_t>(width * height);
  RgbaImage image{{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                   std::vector<Rgb>(count)},
                  std::vector<bool>(count, false)};
  // Pixels are placed by the coordinates on their line, not by line order, so this is what shows
  // that none was left out.
  std::vector<bool> seen(count, false);
  // A sample as one of the 256 levels, or -1 when it lies between two.
  const auto level = [max](double value) -> int {
    // With max 65535, 514 scales to 2 and is accepted, while 600 scales to about 2.33 and gives
    // -1. The tolerance below only absorbs floating-point rounding.
    const double scaled = value * 255.0 / static_cast<double>(max);
    const long nearest = std::lround(scaled);
    return nearest >= 0 && nearest <= 255 && std::fabs(scaled - static_cast<double>(nearest)) < 1e-6
               ? static_cast<int>(nearest)
               : -1;
  };
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    long x = -1;
    long y = -1;
    double v[4] = {0, 0, 0, 0};
    const int fields =
        std::sscanf(line.c_str(), "%ld,%ld: (%lf,%lf,%lf,%lf", &x, &y, &v[0], &v[1], &v[2], &v[3]);
    // sscanf counts the two coordinates as well, so a line with three channels gives 5 fields and
    // 3 values. A line that matches nothing leaves x at -1 and is rejected.
    const int values = fields - 2;
    if (x < 0 || y < 0 || x >= width || y >= height || values < 1) {
      ADD_FAILURE() << "not a pixel: " << line;
      return std::nullopt;
    }
    const int channels = gray ? 1 : 3;
    // A line without an alpha value counts as fully opaque.
    const double alpha = values > channels ? v[channels] : static_cast<double>(max);
    const int red = level(v[0]);
    const int green = level(gray ? v[0] : v[1]);
    const int blue = level(gray ? v[0] : v[2]);
    // The count has to be checked too, because a channel missing from the line is still 0 in v,
    // which is a valid level.
    if (values < channels || red < 0 || green < 0 || blue < 0) {
      ADD_FAILURE() << "a channel between two 8-bit levels: " << line;
      return std::nullopt;
    }
    const auto p = static_cast<std::size_t>(y * width + x);
    image.rgb.pixels[p] = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                           static_cast<std::uint8_t>(blue)};
    image.transparent[p] = alpha == 0.0;
    seen[p] = true;
  }
  if (std::find(seen.begin(), seen.end(), false) != seen.end()) {
    ADD_FAILURE() << "pixels missing from the enumeration";
    return std::nullopt;
  }
  return image;
}

}  // namespace

std::optional<RgbaImage> ReadWithImageMagick(const std::string& path) {
  const ScratchFile text("imagemagick.txt");
  // The quotes keep a path with spaces one argument, and the txt: prefix selects the output format
  // whatever the file is called.
  if (!RunQuietly("convert '" + path + "' 'txt:" + text.path() + "'")) return std::nullopt;
  return ParseImageMagickText(ReadFileBytes(text.path()));
}

std::optional<RgbaImage> ReadWithXpmtoppm(const std::string& path) {
  const ScratchFile ppm("xpmtoppm.ppm");
  const ScratchFile mask("xpmtoppm-alpha.pbm");
  if (!RunQuietly("xpmtoppm -alphaout='" + mask.path() + "' '" + path + "' > '" + ppm.path() +
                  "'")) {
    return std::nullopt;
  }
  std::optional<RgbImage> rgb = ReadPpm(ppm.path());
  if (!rgb) return std::nullopt;
  // The mask is black where the file gives "None".
  std::optional<std::vector<bool>> black = ParsePbm(ReadFileBytes(mask.path()), rgb->width,
                                                    rgb->height);
  if (!black) return std::nullopt;
  // Both formats run row by row from the top, so the flags line up with the pixels; ParsePbm has
  // already required equal dimensions.
  return RgbaImage{std::move(*rgb), std::move(*black)};
}

std::map<std::string, std::set<std::vector<int>>> ReadX11Database() {
  std::map<std::string, std::set<std::vector<int>>> database;
  std::ifstream file("/usr/share/X11/rgb.txt");
  if (!file) file.open("/etc/X11/rgb.txt");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '!') continue;
    std::istringstream fields(line);
    int red = 0;
    int green = 0;
    int blue = 0;
    if (!(fields >> red >> green >> blue)) continue;
    std::string name;
    // Joining the words gives "Light Goldenrod" and "LightGoldenrod" one key; the set keeps both
    // values should the two spellings differ.
    for (std::string word; fields >> word;) name += word;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    database[name].insert({red, green, blue});
  }
  return database;
}

// The process id keeps test executables running side by side apart. Within one process, two live
// objects with the same name would share a file, so names must differ.
ScratchFile::ScratchFile(const std::string& name)
    : path_((std::filesystem::temp_directory_path() /
             ("xpm_peer_" + std::to_string(::getpid()) + "_" + name))
                .string()) {}

ScratchFile::~ScratchFile() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

bool HaveTool(const std::string& tool) { return RunQuietly("command -v " + tool + " >/dev/null"); }

bool RunQuietly(const std::string& command) { return RunShell(command + " 2>/dev/null") == 0; }

int RunShell(const std::string& command) {
  const int raw = std::system(command.c_str());
  // system gives a wait status, not an exit code, so the code has to be unpacked. A shell ended by
  // a signal has none and gives -1.
  return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

bool WritePpm(const RgbImage& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (const Rgb& c : image.pixels) {
    out.put(static_cast<char>(c.red))
        .put(static_cast<char>(c.green))
        .put(static_cast<char>(c.blue));
  }
  // A failed open leaves the stream in a failed state in which the writes do nothing, so it ends
  // here as false too.
  return static_cast<bool>(out);
}

std::optional<RgbImage> ReadPpm(const std::string& path) { return ParsePpm(ReadFileBytes(path)); }

void ExpectPeerColors(const Quillon::Host::Bitmap& bitmap, const RgbImage& peer) {
  // A failed ASSERT returns from the function, which the loops rely on: after these three checks
  // the index into peer.pixels stays in range.
  ASSERT_EQ(peer.width, bitmap.Width);
  ASSERT_EQ(peer.height, bitmap.Height);
  ASSERT_EQ(peer.pixels.size(),
            static_cast<std::size_t>(bitmap.Width) * static_cast<std::size_t>(bitmap.Height));
  const auto palette = bitmap.Palette();
  int mismatches = 0;
  for (std::int32_t y = 0; y < bitmap.Height; ++y) {
    for (std::int32_t x = 0; x < bitmap.Width; ++x) {
      const std::uint8_t index = bitmap.Row(y)[x];
      // A pixel may name an entry past the end of a short palette, so this must come before the
      // lookup.
      ASSERT_LT(index, palette.size());
      const Quillon::Kernel::RgbQuad want = palette[index];
      const Rgb got =
          peer.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.Width) +
                      static_cast<std::size_t>(x)];
      if (got == Rgb{want.rgbRed, want.rgbGreen, want.rgbBlue}) continue;
      // The first five mismatches are reported one by one; the count runs on so that the last
      // check shows the total.
      if (++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": the peer's " << int{got.red} << " "
                      << int{got.green} << " " << int{got.blue} << ", the codec's "
                      << int{want.rgbRed} << " " << int{want.rgbGreen} << " " << int{want.rgbBlue};
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace Quillon::Testing
