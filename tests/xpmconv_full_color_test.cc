// SPDX-License-Identifier: MIT
// xpmconv with the codec's options, as every command has them unless
// --plain-codec: from-png saves more than 256 colors as an ordinary XPM file
// that libXpm, ImageMagick and xpmtoppm read with the PNG's colors exactly,
// "None" where the alpha is below --alpha-threshold (128), and a real
// #b2c0dc pixel as itself; to-png converts such files back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"
#include "tests/support/xpm_text.h"
#include "tests/support/xpmconv_run.h"
// Last: X11 defines None and Success as macros.
#include "tests/support/libxpm_read.h"

namespace {

using namespace Quillon::Testing;
using Quillon::Host::Rgba;

constexpr png_uint_32 kWidth = 40;
constexpr png_uint_32 kHeight = 30;

// 1,200 colors; the alpha climbs along each row; pixel 5 is the color the
// codec loads "None" as, opaque.
std::vector<Rgba> Picture() {
  std::vector<Rgba> pixels;
  for (png_uint_32 y = 0; y < kHeight; ++y) {
    for (png_uint_32 x = 0; x < kWidth; ++x) {
      pixels.push_back({static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 8),
                        static_cast<std::uint8_t>(x * y), static_cast<std::uint8_t>(x * 255 / 39)});
    }
  }
  pixels[5] = {178, 192, 220, 255};
  return pixels;
}

std::vector<std::uint8_t> Bytes(const std::vector<Rgba>& pixels) {
  std::vector<std::uint8_t> bytes;
  for (const Rgba& c : pixels) bytes.insert(bytes.end(), {c.red, c.green, c.blue, c.alpha});
  return bytes;
}

#ifdef XPM_HAVE_LIBXPM
std::optional<RgbaImage> LibXpm(const std::string& path) {
  return ReadWithLibXpm(path, [](const char* spec, Rgb& rgb) {
    const int red = HexDigits(spec + 1, 2);
    const int green = HexDigits(spec + 3, 2);
    const int blue = HexDigits(spec + 5, 2);
    rgb = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
           static_cast<std::uint8_t>(blue)};
    return std::strlen(spec) == 7 && red >= 0 && green >= 0 && blue >= 0;
  });
}
#endif

void ExpectPeer(const char* peer, const std::optional<RgbaImage>& image,
                const std::vector<Rgba>& truth, int threshold) {
  SCOPED_TRACE(peer);
  ASSERT_TRUE(image.has_value()) << "the peer did not read the file";
  ASSERT_EQ(image->rgb.pixels.size(), truth.size());
  int wrong = 0;
  for (std::size_t i = 0; i < truth.size() && wrong < 5; ++i) {
    const bool none = truth[i].alpha < threshold;
    const Rgb want{truth[i].red, truth[i].green, truth[i].blue};
    if (image->transparent[i] != none || (!none && image->rgb.pixels[i] != want)) {
      ++wrong;
      ADD_FAILURE() << "pixel " << i << (none ? " should be None" : " should be its color");
    }
  }
}

TEST(XpmconvFullColorTest, FromPngOfManyColorsIsAnOrdinaryFileEveryPeerReads) {
  const std::string dir = TestDir();
  const std::vector<Rgba> truth = Picture();
  WritePng(dir + "/in.png", kWidth, kHeight, PNG_FORMAT_RGBA, Bytes(truth));
  for (const int threshold : {128, 200}) {
    SCOPED_TRACE(threshold);
    const std::string args = threshold == 128 ? "" : " --alpha-threshold 200";
    const Outcome outcome = Xpmconv(dir, "from-png" + args + " in.png out.xpm");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const std::string text = ReadFileBytes(dir + "/out.xpm");
    EXPECT_NE(text.find("\n\"40 30 "), std::string::npos) << text.substr(0, 200);
    EXPECT_NE(text.find(" c None\""), std::string::npos);
    EXPECT_NE(text.find(" c #b2c0dc\""), std::string::npos);
#ifdef XPM_HAVE_LIBXPM
    ExpectPeer("libXpm", LibXpm(dir + "/out.xpm"), truth, threshold);
#endif
    if (HaveTool("convert")) {
      ExpectPeer("ImageMagick", ReadWithImageMagick(dir + "/out.xpm"), truth, threshold);
    }
    if (HaveTool("xpmtoppm")) {
      ExpectPeer("xpmtoppm", ReadWithXpmtoppm(dir + "/out.xpm"), truth, threshold);
    }

    // to-png reads it back: RGBA, alpha 0 exactly for "None".
    ASSERT_EQ(Xpmconv(dir, "to-png out.xpm back.png").status, 0);
    const Png back = ReadPng(dir + "/back.png", PNG_FORMAT_RGBA);
    ASSERT_EQ(back.pixels.size(), 4 * truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i) {
      const bool none = truth[i].alpha < threshold;
      const std::uint8_t* got = &back.pixels[4 * i];
      if (none) {
        ASSERT_EQ(got[3], 0) << "pixel " << i;
      } else {
        ASSERT_EQ(Rgba(got[0], got[1], got[2], got[3]),
                  Rgba(truth[i].red, truth[i].green, truth[i].blue, 255))
            << "pixel " << i;
      }
    }
  }
}

// Few colors: an 8-bit file whose "None" is told by alpha, so a real #b2c0dc
// is written as itself, with no note; --plain-codec still moves it.
TEST(XpmconvFullColorTest, NoneColorStaysAColorInPaletteFiles) {
  const std::string dir = TestDir();
  const std::vector<Rgba> truth = {{178, 192, 220, 255}, {0, 0, 0, 0}, {255, 0, 0, 255}};
  WritePng(dir + "/in.png", 3, 1, PNG_FORMAT_RGBA, Bytes(truth));
  const Outcome full = Xpmconv(dir, "from-png in.png out.xpm");
  ASSERT_EQ(full.status, 0);
  EXPECT_EQ(full.err, "");
  const std::string text = ReadFileBytes(dir + "/out.xpm");
  EXPECT_NE(text.find("c #b2b2c0c0dcdc"), std::string::npos) << text;
  EXPECT_NE(text.find("c None"), std::string::npos) << text;
  ASSERT_EQ(Xpmconv(dir, "to-png out.xpm back.png").status, 0);
  const Png back = ReadPng(dir + "/back.png", PNG_FORMAT_RGBA);
  ASSERT_EQ(back.pixels.size(), 12u);
  EXPECT_EQ(std::vector<std::uint8_t>(back.pixels.begin(), back.pixels.begin() + 4),
            (std::vector<std::uint8_t>{178, 192, 220, 255}));
  EXPECT_EQ(back.pixels[7], 0);

  const Outcome plain = Xpmconv(dir, "from-png --plain-codec in.png plain.xpm");
  ASSERT_EQ(plain.status, 0);
  EXPECT_NE(ReadFileBytes(dir + "/plain.xpm").find("c #b2b2c0c0dddd"), std::string::npos);
  // And the plain to-png makes the real #b2c0dc of out.xpm transparent.
  ASSERT_EQ(Xpmconv(dir, "to-png --plain-codec out.xpm plain.png").status, 0);
  EXPECT_EQ(ReadPng(dir + "/plain.png", PNG_FORMAT_RGBA).pixels[3], 0);
}

// The switches that choose the form, and what goes together.
TEST(XpmconvFullColorTest, ByteCodedOnlyWhenAskedFor) {
  const std::string dir = TestDir();
  WritePng(dir + "/in.png", kWidth, kHeight, PNG_FORMAT_RGBA, Bytes(Picture()));
  const Outcome coded = Xpmconv(dir, "from-png --byte-coded in.png coded.xpm");
  ASSERT_EQ(coded.status, 0);
  EXPECT_EQ(coded.err, ByteCodedNote("coded.xpm", 32));
  EXPECT_NE(ReadFileBytes(dir + "/coded.xpm").find("4294967295"), std::string::npos);
  const Outcome plain = Xpmconv(dir, "from-png --plain-codec in.png plain.xpm");
  EXPECT_EQ(plain.err, ByteCodedNote("plain.xpm", 32, true));
  EXPECT_EQ(Xpmconv(dir, "from-png --byte-coded --colors 16 in.png x.xpm").status, 2);
  EXPECT_EQ(Xpmconv(dir, "from-png --alpha-threshold 256 in.png x.xpm").status, 2);
  // The plain codec reads the ordinary file of 1,200 colors byte-coded and refuses it.
  ASSERT_EQ(Xpmconv(dir, "from-png in.png out.xpm").status, 0);
  EXPECT_EQ(Xpmconv(dir, "check out.xpm").out, "out.xpm: ok\n");
  // info names the form each file has.
  EXPECT_EQ(Xpmconv(dir, "info out.xpm coded.xpm").out,
            "out.xpm: 40 x 30, 602 colors, 2 chars per pixel, 32 bits per pixel, true color, "
            "SizeMem 4800\n"
            "coded.xpm: 40 x 30, 32 bits per pixel, byte-coded, SizeMem 4800\n");
  EXPECT_NE(Xpmconv(dir, "check --plain-codec out.xpm").out.find("are not supported"),
            std::string::npos);
}

// A failed load says what the codec's load-failure record tells, where
// --plain-codec keeps the result code and the rows that came.
TEST(XpmconvFullColorTest, FailedLoadsSayWhy) {
  const std::string dir = Quillon::Testing::TestDir();
  const std::string head = "/* XPM */\nstatic char *a[] = {\n\"3 3 2 1\",\n";
  struct Case {
    const char* name;
    std::string text;
    const char* said;
    const char* plain;
  };
  const Case cases[] = {
      {"UndefinedCode", head + "\"a c None\",\n\"b c red\",\n\"abb\",\n\"axb\",\n\"aaa\"\n};\n",
       "undefined pixel code \"x\" at row 1, pixel 1", "ErrorFileRead (-7) at row 1 of 3"},
      {"ShortRow", head + "\"a c None\",\n\"b c red\",\n\"abb\",\n\"ab\",\n\"aaa\"\n};\n",
       "row 1 ends after 2 of its 3 pixels", "ErrorFileRead (-7) at row 1 of 3"},
      {"DataEnds", head + "\"a c None\",\n\"b c red\",\n\"abb\",\n\"ab",
       "the data ends in row 1 of 3", "ErrorFileRead (-7) at row 1 of 3"},
      {"ColorLineMissing", head + "\"a c None\",\n", "the data ends in color line 1 of 2",
       "ErrorFileRead (-7) in the color lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quillon::Testing::WriteFile(dir + "/bad.xpm", c.text);
    EXPECT_EQ(Xpmconv(dir, "check bad.xpm").out,
              "bad.xpm: cannot load: " + std::string(c.said) + "\n");
    EXPECT_EQ(Xpmconv(dir, "to-png bad.xpm bad.png").err,
              "xpmconv: bad.xpm: cannot load: " + std::string(c.said) + "\n");
    EXPECT_EQ(Xpmconv(dir, "check --plain-codec bad.xpm").out,
              "bad.xpm: cannot load: " + std::string(c.plain) + "\n");
  }
}

// The byte-coded form is 65535, 16777215 or 4294967295 colors at 2
// characters per pixel, as the codec tells it; at 3 characters such a count
// is an ordinary file. Here 65,535 colors of 3 characters, 512 x 512 pixels:
// fewer bytes than 8 characters a pixel, which the byte-coded form at 32 bits
// would need.
TEST(XpmconvFullColorTest, ByteCodedCountsAtThreeCharactersAreOrdinary) {
  const std::string dir = TestDir();
  const TrueColorFile file = TrueColorXpm(512, 512, 3, 65535);
  ASSERT_LT(file.text.size(), std::size_t{512} * 512 * 8);
  WriteFile(dir + "/many.xpm", file.text);
  EXPECT_EQ(Xpmconv(dir, "info many.xpm").out,
            "many.xpm: 512 x 512, 65535 colors, 3 chars per pixel, 32 bits per pixel, true color, "
            "SizeMem 1048576\n");
  EXPECT_EQ(Xpmconv(dir, "check many.xpm").out, "many.xpm: ok\n");
  const Outcome outcome = Xpmconv(dir, "to-png many.xpm many.png");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const Png png = ReadPng(dir + "/many.png", PNG_FORMAT_RGBA);
  ASSERT_EQ(png.pixels.size(), file.pixels.size() * 4);
  for (std::size_t i = 0; i < file.pixels.size(); ++i) {
    const auto& want = file.pixels[i];
    const bool clear = want[3] == 0;
    ASSERT_EQ(png.pixels[4 * i + 3], want[3]) << "pixel " << i;
    if (!clear) {
      ASSERT_TRUE(std::equal(want.begin(), want.end(), png.pixels.begin() + static_cast<std::ptrdiff_t>(4 * i)))
          << "pixel " << i;
    }
  }
  // The plain codec reads every file of more than 256 colors in the
  // byte-coded form: this one is refused as the ordinary file it is.
  const std::string refused = "cannot load: 65535 colors; ordinary XPM files with more than 256 "
                              "colors are not supported\n";
  EXPECT_EQ(Xpmconv(dir, "check --plain-codec many.xpm").out, "many.xpm: " + refused);
  EXPECT_EQ(Xpmconv(dir, "to-png --plain-codec many.xpm plain.png").err,
            "xpmconv: many.xpm: " + refused);
}

// An ordinary file may hold more color lines than pixels: 100,000 lines
// (1.6 MB) for 10 x 10 pixels load, where the bound of a load's reading
// counted only the pixel codes and 1 MiB.
TEST(XpmconvFullColorTest, ColorLinesBeyondTheirPixelsLoad) {
  const std::string dir = TestDir();
  const TrueColorFile file = TrueColorXpm(10, 10, 3, 100000);
  ASSERT_GT(file.text.size(), std::size_t{1} << 20);
  WriteFile(dir + "/lines.xpm", file.text);
  EXPECT_EQ(Xpmconv(dir, "check lines.xpm").out, "lines.xpm: ok\n");
  const Outcome file_outcome = Xpmconv(dir, "to-png lines.xpm file.png");
  EXPECT_EQ(file_outcome.status, 0) << file_outcome.err;
  const Outcome pipe_outcome = Xpmconv(dir, "to-png - pipe.png", "cat lines.xpm | ");
  EXPECT_EQ(pipe_outcome.status, 0) << pipe_outcome.err;
}

}  // namespace
