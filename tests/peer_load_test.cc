// SPDX-License-Identifier: MIT
// XPM files written by independent tools from images drawn here, loaded
// through the codec as a host loads them (information request, bitmap, load
// through the file stream). Every pixel must have the color the tool meant:
// the source image's for netpbm's ppmtoxpm and libXpm, and for ImageMagick,
// which may change colors as it writes, what it reads back from its own file.
// And color lines written here by hand, which ImageMagick must read as the
// codec does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"

#ifdef XPM_HAVE_LIBXPM
#include <X11/xpm.h>
// X11 defines Success as a macro; nothing here means X11's.
#undef Success
#endif

namespace {

using Quillon::Testing::ExpectPeerColors;
using Quillon::Testing::FileLoad;
using Quillon::Testing::HaveTool;
using Quillon::Testing::Rgb;
using Quillon::Testing::RgbImage;
using Quillon::Testing::RunQuietly;
using Quillon::Testing::ScratchFile;

// An image as rows of colors from the top.
struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<Rgb> palette;            // the colors used
  std::vector<std::uint32_t> indices;  // per pixel, into palette
  [[nodiscard]] RgbImage Pixels() const {
    RgbImage image{width, height, {}};
    for (const std::uint32_t index : indices) image.pixels.push_back(palette[index]);
    return image;
  }
};

struct PeerCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::uint32_t colors;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

const PeerCase kCases[] = {
    {"TwoColors", 7, 5, 2},
    {"SixtyFourColors", 33, 17, 64},
    {"SixtyFiveColors", 31, 9, 65},
    {"FullPalette", 48, 40, 256},
};

// Distinct colors whose channels differ from one another and stay off the
// round values that color names stand for, so the tools write them in
// hexadecimal. Every color appears; the other pixels follow a fixed sequence.
Image Draw(const PeerCase& c) {
  Image image{c.width, c.height, {}, {}};
  std::uint32_t state = 12345u + c.colors;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  while (image.palette.size() < c.colors) {
    const Rgb color{static_cast<std::uint8_t>(next() % 250 + 3),
                    static_cast<std::uint8_t>(next() % 250 + 3),
                    static_cast<std::uint8_t>(next() % 250 + 3)};
    bool fresh = color.red != color.green && color.green != color.blue && color.red != color.blue;
    for (const Rgb& seen : image.palette) fresh = fresh && !(seen == color);
    if (fresh) image.palette.push_back(color);
  }
  const auto pixels = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
  for (std::size_t p = 0; p < pixels; ++p) {
    image.indices.push_back(p < c.colors ? static_cast<std::uint32_t>(p) : next() % c.colors);
  }
  return image;
}

// Every color of the file's color lines is hexadecimal: in each of the lines
// after the values string, as many as it announces, the value of the 'c' key
// starts with '#'.
void ExpectHexadecimalColors(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> strings;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("\"")) strings.push_back(line.substr(1, line.find('"', 1) - 1));
  }
  ASSERT_FALSE(strings.empty());
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t colors = 0;
  std::size_t chars_per_pixel = 0;
  std::istringstream values(strings[0]);
  ASSERT_TRUE(values >> width >> height >> colors >> chars_per_pixel);
  ASSERT_GT(strings.size(), colors);
  for (std::size_t i = 1; i <= colors; ++i) {
    std::istringstream pairs(strings[i].substr(chars_per_pixel));
    std::string key;
    std::string value;
    bool has_color = false;
    while (pairs >> key >> value) {
      if (key != "c") continue;
      has_color = true;
      EXPECT_EQ(value.front(), '#') << strings[i];
    }
    EXPECT_TRUE(has_color) << strings[i];
  }
}

// The host's way: ask for the information, prepare the bitmap, load into it.
void LoadPaletteFile(const std::string& path, FileLoad& loaded) {
  loaded = Quillon::Testing::LoadFile(path);
  ASSERT_EQ(loaded.info_result, 1);
  ASSERT_EQ(loaded.info.BitsPerPixel, 8);
  ASSERT_NE(loaded.bitmap, nullptr);
  ASSERT_EQ(loaded.load_result, 1);
}

// What ImageMagick reads from the XPM file at `path`, a `width` x `height`
// image: its pixels as 8-bit RGB.
void ReadBackWithImageMagick(const std::string& path, std::int32_t width, std::int32_t height,
                             RgbImage& image) {
  const ScratchFile back("read-back.rgb");
  ASSERT_TRUE(RunQuietly("convert '" + path + "' -depth 8 'rgb:" + back.path() + "'"));
  const std::string rgb = Quillon::Testing::ReadFileBytes(back.path());
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  ASSERT_EQ(rgb.size(), pixels * 3);
  image = RgbImage{width, height, {}};
  for (std::size_t p = 0; p < pixels; ++p) {
    image.pixels.push_back({static_cast<std::uint8_t>(rgb[3 * p]),
                            static_cast<std::uint8_t>(rgb[3 * p + 1]),
                            static_cast<std::uint8_t>(rgb[3 * p + 2])});
  }
}

class PeerLoadTest : public testing::TestWithParam<PeerCase> {
 protected:
  void SetUp() override {
    image_ = Draw(GetParam());
    ASSERT_TRUE(Quillon::Testing::WritePpm(image_.Pixels(), ppm_.path()));
  }

  [[nodiscard]] std::string Scratch(const char* suffix) const {
    return std::string(GetParam().name) + suffix;
  }

  Image image_;
  ScratchFile ppm_{Scratch(".ppm")};
  ScratchFile xpm_{Scratch(".xpm")};
};

TEST_P(PeerLoadTest, NetpbmFileLoadsWithSourceColors) {
  if (!HaveTool("ppmtoxpm")) GTEST_SKIP() << "ppmtoxpm not found";
  ASSERT_TRUE(RunQuietly("ppmtoxpm -hexonly '" + ppm_.path() + "' > '" + xpm_.path() + "'"));
  ExpectHexadecimalColors(xpm_.path());
  FileLoad loaded;
  ASSERT_NO_FATAL_FAILURE(LoadPaletteFile(xpm_.path(), loaded));
  ExpectPeerColors(*loaded.bitmap, image_.Pixels());
}

TEST_P(PeerLoadTest, ImageMagickFileLoadsWithTheColorsItReadsBack) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert not found";
  ASSERT_TRUE(RunQuietly("convert '" + ppm_.path() + "' '" + xpm_.path() + "'"));
  ExpectHexadecimalColors(xpm_.path());
  RgbImage read_back;
  ASSERT_NO_FATAL_FAILURE(
      ReadBackWithImageMagick(xpm_.path(), image_.width, image_.height, read_back));
  FileLoad loaded;
  ASSERT_NO_FATAL_FAILURE(LoadPaletteFile(xpm_.path(), loaded));
  ExpectPeerColors(*loaded.bitmap, read_back);
}

#ifdef XPM_HAVE_LIBXPM
// Writes the image with libXpm: one- or two-character codes, each color line
// with a symbolic name and a monochrome color before the hexadecimal one.
[[nodiscard]] bool WriteWithLibXpm(const Image& image, const std::string& path) {
  static constexpr char kCodeChars[] =
      ".+@#$%&*=-;>,')!~{]^/(_:<[}|1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::size_t kCodeCharCount = sizeof kCodeChars - 1;
  const bool two_chars = image.palette.size() > kCodeCharCount;
  std::vector<std::string> codes;
  std::vector<std::string> colors;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < image.palette.size(); ++i) {
    codes.push_back(
        two_chars ? std::string{kCodeChars[i / kCodeCharCount], kCodeChars[i % kCodeCharCount]}
                  : std::string{kCodeChars[i]});
    char hex[8];
    const Rgb c = image.palette[i];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", c.red, c.green, c.blue);
    colors.emplace_back(hex);
    names.push_back("color" + std::to_string(i));
  }
  std::string mono = "white";
  std::vector<XpmColor> table(image.palette.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = XpmColor{};
    table[i].string = codes[i].data();
    table[i].symbolic = names[i].data();
    table[i].m_color = mono.data();
    table[i].c_color = colors[i].data();
  }
  std::vector<unsigned int> data(image.indices.begin(), image.indices.end());
  XpmImage xpm{};
  xpm.width = static_cast<unsigned int>(image.width);
  xpm.height = static_cast<unsigned int>(image.height);
  xpm.cpp = two_chars ? 2 : 1;
  xpm.ncolors = static_cast<unsigned int>(table.size());
  xpm.colorTable = table.data();
  xpm.data = data.data();
  std::string name = path;
  return XpmWriteFileFromXpmImage(name.data(), &xpm, nullptr) == XpmSuccess;
}
#endif

TEST_P(PeerLoadTest, LibXpmFileLoadsWithSourceColors) {
#ifdef XPM_HAVE_LIBXPM
  ASSERT_TRUE(WriteWithLibXpm(image_, xpm_.path()));
  ExpectHexadecimalColors(xpm_.path());
  FileLoad loaded;
  ASSERT_NO_FATAL_FAILURE(LoadPaletteFile(xpm_.path(), loaded));
  ExpectPeerColors(*loaded.bitmap, image_.Pixels());
#else
  GTEST_SKIP() << "built without libXpm";
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, PeerLoadTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Color lines as people write them by hand: names of several words, a '#'
// value with a word after it, a key after a name. ImageMagick reads each as
// the codec does; the names are ones whose colors the codec's table shares
// with X11's.
TEST(PeerColorLineTest, ImageMagickReadsTheSameColors) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert not found";
  const ScratchFile xpm("color-words.xpm");
  {
    std::ofstream out(xpm.path(), std::ios::binary);
    out << "/* XPM */\nstatic char *words[] = {\n\"7 1 7 1\",\n"
           "\"a c dark slate grey\",\n\"b c light goldenrod yellow\",\n"
           "\"c c Blue Violet\",\n\"d c navajo  white\",\n\"e c white\tsmoke\",\n"
           "\"f c #ff0000 junk\",\n\"g c red m white\",\n\"abcdefg\"\n};\n";
  }
  RgbImage read_back;
  ASSERT_NO_FATAL_FAILURE(ReadBackWithImageMagick(xpm.path(), 7, 1, read_back));
  FileLoad loaded;
  ASSERT_NO_FATAL_FAILURE(LoadPaletteFile(xpm.path(), loaded));
  ExpectPeerColors(*loaded.bitmap, read_back);
}

}  // namespace
