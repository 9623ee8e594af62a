// SPDX-License-Identifier: MIT
// Transparency between PNG and XPM: from-png keeps a transparent image's
// transparency as the "None" entry of an ordinary 8-bit XPM file, or with
// --background makes it opaque; a notice comes with every byte-coded save,
// and to-png --transparent gives one color its transparency back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace {

using namespace Quillon::Testing;
using Quillon::Host::Rgba;

// 2 x 2; the codec loads "None" as (178, 192, 220).
const std::string kIconWithNone = R"(/* XPM */
static char *a[] = {
"2 2 2 1",
"  c None",
". c #FF0000",
" .",
". "
};
)";

// Both suites build their inputs here, once for each test. rgb24.xpm comes from the tool itself,
// so a broken from-png is reported here already, though the folder is still returned.
std::string TransparencyFolder() {
  const std::string dir = TestDir();
  WriteFile(dir + "/none.xpm", kIconWithNone);
  // A palette PNG whose first entry is transparent white, as icons have.
  WritePng(dir + "/icon.png", 2, 2, PNG_FORMAT_RGBA_COLORMAP, {0, 1, 1, 0},
           {255, 255, 255, 0, 255, 0, 0, 255});
  // The first pixel is red at alpha 128, neither clear nor solid, so a background has to be mixed
  // into it; the second is opaque and must come through unchanged.
  WritePng(dir + "/translucent.png", 2, 1, PNG_FORMAT_RGBA, {255, 0, 0, 128, 0, 0, 255, 255});
  // The first pixel is opaque but has the very color "None" loads as, which gives the true-color
  // row of kToPng something to match.
  WritePng(dir + "/rgb.png", 2, 1, PNG_FORMAT_RGB, {178, 192, 220, 1, 2, 3});
  EXPECT_EQ(Xpmconv(dir, "from-png --depth 24 rgb.png rgb24.xpm").status, 0);
  return dir;
}

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kNone{178, 192, 220, 255};  // how the codec loads "None"

struct FromPngCase {
  const char* name;
  const char* args;
  std::int32_t bits;  // of out.xpm; 0: refused
  std::string err;
  std::vector<Rgba> pixels;  // of out.xpm, row by row; empty: not checked
};

// The blends are (color * alpha + background * (255 - alpha)) / 255. Red at alpha 128 over black
// keeps 255 * 128 / 255 = 128 of its red; over white, green and blue gain 255 * 127 / 255 = 127
// and red stays 255.
const FromPngCase kFromPng[] = {
    {"TransparentIconKeepsNone", "from-png icon.png out.xpm", 8, "", {kNone, kRed, kRed, kNone}},
    {"OverWhiteIsOrdinary",
     "from-png --background '#ffffff' icon.png out.xpm",
     8,
     "",
     {kWhite, kRed, kRed, kWhite}},
    {"OverBlack",
     "from-png --background=#000000 icon.png out.xpm",
     8,
     "",
     {kBlack, kRed, kRed, kBlack}},
    {"TranslucentPixelsBlend",
     "from-png --background '#000000' translucent.png out.xpm",
     8,
     "",
     {{128, 0, 0, 255}, {0, 0, 255, 255}}},
    {"OpaqueAtTwentyFourBits",
     "from-png --depth 24 --background '#ffffff' translucent.png out.xpm",
     24,
     ByteCodedNote("out.xpm", 24),
     {{255, 127, 127, 255}, {0, 0, 255, 255}}},
    {"DepthEightKeepsNone",
     "from-png --depth 8 icon.png out.xpm",
     8,
     "",
     {kNone, kRed, kRed, kNone}},
    {"TwentyFourBitsRefuseTransparency",
     "from-png --depth 24 icon.png out.xpm",
     0,
     "xpmconv: icon.png: cannot convert: has transparency, which only --depth 32 keeps\n",
     {}},
};

class XpmconvBackgroundTest : public testing::TestWithParam<FromPngCase> {};

TEST_P(XpmconvBackgroundTest, SavesWhatTheOptionsAskFor) {
  const FromPngCase& c = GetParam();
  const std::string dir = TransparencyFolder();
  const Outcome outcome = Xpmconv(dir, c.args);
  // A row's depth doubles as its verdict: nonzero expects exit status 0, while 0 expects 1 and
  // leaves no picture to load.
  EXPECT_EQ(outcome.status, c.bits != 0 ? 0 : 1);
  EXPECT_EQ(outcome.err, c.err);
  if (c.bits == 0) return;
  const std::unique_ptr<Quillon::Host::Bitmap> saved = LoadXpm(dir + "/out.xpm");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->BitsPerPixel, c.bits);
  for (std::size_t i = 0; i < c.pixels.size(); ++i) {
    // With a width of 2, index 3 is x = 3 % 2 = 1 and y = 3 / 2 = 1.
    const auto x = static_cast<std::int32_t>(i) % saved->Width;
    const auto y = static_cast<std::int32_t>(i) / saved->Width;
    Rgba pixel = PixelOf(*saved, x, y);
    // Only color is compared: the expected values all carry alpha 255, so the loaded pixel's own
    // alpha is overwritten first.
    pixel.alpha = 255;
    EXPECT_EQ(pixel, c.pixels[i]) << "pixel " << i;
  }
}

// Google Test wants these names unique and made of letters, digits and underscores, so a new row's
// name must keep to that.
INSTANTIATE_TEST_SUITE_P(Backgrounds, XpmconvBackgroundTest, testing::ValuesIn(kFromPng),
                         [](const auto& info) { return std::string(info.param.name); });

struct ToPngCase {
  const char* name;
  const char* args;
  bool indexed;                      // out.png is a palette PNG
  std::vector<std::uint8_t> alphas;  // of out.png's pixels, row by row
  const char* err = "";
};

// '#b2c0dc' is (178, 192, 220), the color of "None", which none.xpm has at its first and last
// pixel: hence alphas 0, 255, 255, 0. The last row gives the color in capitals, and
// ColorNotInTheImage puts the option after the operands, with '='.
const ToPngCase kToPng[] = {
    {"NoneBecomesTransparent",
     "to-png --transparent '#b2c0dc' none.xpm out.png",
     true,
     {0, 255, 255, 0}},
    {"NoneTransparentWithoutTheOption", "to-png none.xpm out.png", true, {0, 255, 255, 0}},
    {"OpaqueKeepsNone", "to-png --opaque none.xpm out.png", true, {255, 255, 255, 255}},
    {"ColorNotInTheImage",
     "to-png --opaque none.xpm out.png --transparent=#123456",
     true,
     {255, 255, 255, 255},
     "xpmconv: none.xpm: note: no pixel is of the --transparent color '#123456'\n"},
    {"TrueColorGetsAlpha", "to-png --transparent '#B2C0DC' rgb24.xpm out.png", false, {0, 255}},
};

class XpmconvTransparentTest : public testing::TestWithParam<ToPngCase> {};

TEST_P(XpmconvTransparentTest, WritesTheColorTransparent) {
  const ToPngCase& c = GetParam();
  const std::string dir = TransparencyFolder();
  const Outcome outcome = Xpmconv(dir, c.args);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, c.err);
  // Read as RGBA, each pixel takes four bytes whatever the file holds, so pixel i has its alpha at
  // 4 * i + 3; indexed_file still tells whether the file has a palette.
  const Png png = ReadPng(dir + "/out.png", PNG_FORMAT_RGBA);
  EXPECT_EQ(png.indexed_file, c.indexed);
  ASSERT_EQ(png.pixels.size(), 4 * c.alphas.size());
  for (std::size_t i = 0; i < c.alphas.size(); ++i) {
    EXPECT_EQ(png.pixels[4 * i + 3], c.alphas[i]) << "pixel " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Transparent, XpmconvTransparentTest, testing::ValuesIn(kToPng),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
