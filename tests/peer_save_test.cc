// SPDX-License-Identifier: MIT
// Files the codec writes at 8 bits per pixel, read by independent XPM readers:
// libXpm, netpbm's xpmtoppm and ImageMagick's convert. Each must see exactly
// the saved palette color at every pixel: the file gives each channel as the
// 16-bit value of its byte (0xABAB for 0xAB), which libXpm hands over as text
// and the two tools scale to 8 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"

#include "tests/support/libxpm_read.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Kernel::RgbQuad;
using Quillon::Testing::HaveTool;
using Quillon::Testing::Rgb;
using Quillon::Testing::ScratchFile;

struct PeerCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::int32_t colors;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

const PeerCase kCases[] = {
    {"OneColor", 5, 3, 1},
    {"OneCharCodes", 23, 17, 16},
    {"SixtyFourColors", 17, 9, 64},
    {"SixtyFiveColors", 19, 11, 65},
    {"AllTwoCharCodes", 40, 30, 256},
};

void MakeBitmap(const PeerCase& c, Bitmap& bitmap) {
  ASSERT_TRUE(bitmap.Allocate(8, c.width, c.height));
  std::mt19937 random(static_cast<std::uint32_t>(c.colors));
  std::vector<RgbQuad> palette(static_cast<std::size_t>(c.colors));
  for (RgbQuad& entry : palette) {
    entry.rgbRed = static_cast<std::uint8_t>(random());
    entry.rgbGreen = static_cast<std::uint8_t>(random());
    entry.rgbBlue = static_cast<std::uint8_t>(random());
  }
  palette.front() = {255, 255, 255, 0};
  if (palette.size() > 1) palette.back() = {0, 0, 0, 0};
  ASSERT_TRUE(bitmap.SetPalette(palette));
  const auto colors = static_cast<std::uint32_t>(c.colors);
  std::uint32_t next = 0;
  for (std::int32_t y = 0; y < c.height; ++y) {
    for (std::int32_t x = 0; x < c.width; ++x, ++next) {
      const std::uint32_t value =
          next < colors ? next : static_cast<std::uint32_t>(random() % colors);
      bitmap.Row(y)[x] = static_cast<std::uint8_t>(value);
    }
  }
}

#ifdef XPM_HAVE_LIBXPM
// The 8-bit level of a 16-bit channel that is exactly one (v * 257), or -1.
int ExactLevel(int word) { return word >= 0 && word % 257 == 0 ? word / 257 : -1; }

// libXpm's colors as it hands them over: "None" (transparent) or
// "#RRRRGGGGBBBB", each channel exactly an 8-bit level.
std::optional<Quillon::Testing::RgbaImage> ReadWithLibXpm(const std::string& path) {
  return Quillon::Testing::ReadWithLibXpm(path, [](const char* spec, Rgb& rgb) {
    if (std::strlen(spec) != 13 || spec[0] != '#') return false;
    const int red = ExactLevel(Quillon::Testing::HexDigits(spec + 1, 4));
    const int green = ExactLevel(Quillon::Testing::HexDigits(spec + 5, 4));
    const int blue = ExactLevel(Quillon::Testing::HexDigits(spec + 9, 4));
    const bool ok = red >= 0 && green >= 0 && blue >= 0;
    EXPECT_TRUE(ok) << "not exactly 8-bit levels: " << spec;
    rgb = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
           static_cast<std::uint8_t>(blue)};
    return ok;
  });
}
#endif

// Every pixel of `peer` against the saved palette color, exactly, and none of
// them transparent.
void ExpectSameColors(const Bitmap& bitmap,
                      const std::optional<Quillon::Testing::RgbaImage>& peer) {
  ASSERT_TRUE(peer.has_value());
  Quillon::Testing::ExpectPeerColors(bitmap, peer->rgb);
  EXPECT_EQ(std::count(peer->transparent.begin(), peer->transparent.end(), true), 0);
}

class PeerSaveTest : public testing::TestWithParam<PeerCase> {
 protected:
  void SetUp() override {
    MakeBitmap(GetParam(), bitmap_);
    ASSERT_EQ(Quillon::Testing::SaveFile(xpm_.path(), bitmap_), ToInt(ResultCode::Success));
  }

  Bitmap bitmap_;
  ScratchFile xpm_{std::string(GetParam().name) + ".xpm"};
};

TEST_P(PeerSaveTest, LibXpmReadsTheSavedColors) {
#ifdef XPM_HAVE_LIBXPM
  ExpectSameColors(bitmap_, ReadWithLibXpm(xpm_.path()));
#else
  GTEST_SKIP() << "built without libXpm";
#endif
}

TEST_P(PeerSaveTest, NetpbmReadsTheSavedColors) {
  if (!HaveTool("xpmtoppm")) GTEST_SKIP() << "xpmtoppm not found";
  ExpectSameColors(bitmap_, Quillon::Testing::ReadWithXpmtoppm(xpm_.path()));
}

TEST_P(PeerSaveTest, ImageMagickReadsTheSavedColors) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert not found";
  ExpectSameColors(bitmap_, Quillon::Testing::ReadWithImageMagick(xpm_.path()));
}

INSTANTIATE_TEST_SUITE_P(Files, PeerSaveTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Saved with XpmSaveNoneColor, the entry of the None color (178, 192, 220) is
// "None", which each peer shows transparent; every other pixel keeps its
// color exactly, a neighbour of the None color too. Saved without it, the
// same bitmap is opaque everywhere, the None color an ordinary one. (One such
// entry: xpmtoppm refuses a file with two "None" lines.)
class PeerNoneTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bitmap_.Allocate(8, 5, 3));
    const RgbQuad palette[] = {
        {255, 0, 0, 0}, {178, 192, 221, 0}, {0, 0, 0, 0}, {178, 192, 220, 0}, {255, 255, 255, 0}};
    ASSERT_TRUE(bitmap_.SetPalette(palette));
    const std::uint8_t rows[3][5] = {{0, 1, 2, 3, 4}, {4, 0, 0, 1, 1}, {2, 3, 4, 0, 1}};
    for (std::int32_t y = 0; y < 3; ++y) std::memcpy(bitmap_.Row(y), rows[y], 5);
    ASSERT_EQ(Quillon::Testing::SaveFile(with_.path(), bitmap_, XpmSaveNoneColor),
              ToInt(ResultCode::Success));
    ASSERT_EQ(Quillon::Testing::SaveFile(without_.path(), bitmap_), ToInt(ResultCode::Success));
  }

  // The file with "None": transparent exactly at the None-colored pixels.
  void ExpectTransparentNone(const std::optional<Quillon::Testing::RgbaImage>& peer) const {
    ASSERT_TRUE(peer.has_value());
    ASSERT_EQ(peer->rgb.width, bitmap_.Width);
    ASSERT_EQ(peer->rgb.height, bitmap_.Height);
    ASSERT_EQ(peer->transparent.size(), peer->rgb.pixels.size());
    for (std::int32_t y = 0; y < bitmap_.Height; ++y) {
      for (std::int32_t x = 0; x < bitmap_.Width; ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
        const RgbQuad want = bitmap_.Palette()[bitmap_.Row(y)[x]];
        const auto p = static_cast<std::size_t>(y * bitmap_.Width + x);
        const bool none = want.rgbRed == 178 && want.rgbGreen == 192 && want.rgbBlue == 220;
        EXPECT_EQ(peer->transparent[p], none);
        if (!none) {
          EXPECT_EQ(peer->rgb.pixels[p], (Rgb{want.rgbRed, want.rgbGreen, want.rgbBlue}));
        }
      }
    }
  }

  Bitmap bitmap_;
  ScratchFile with_{"none-flag.xpm"};
  ScratchFile without_{"no-none-flag.xpm"};
};

TEST_F(PeerNoneTest, LibXpmShowsNoneTransparent) {
#ifdef XPM_HAVE_LIBXPM
  ExpectTransparentNone(ReadWithLibXpm(with_.path()));
  ExpectSameColors(bitmap_, ReadWithLibXpm(without_.path()));
#else
  GTEST_SKIP() << "built without libXpm";
#endif
}

TEST_F(PeerNoneTest, NetpbmShowsNoneTransparent) {
  if (!HaveTool("xpmtoppm")) GTEST_SKIP() << "xpmtoppm not found";
  ExpectTransparentNone(Quillon::Testing::ReadWithXpmtoppm(with_.path()));
  ExpectSameColors(bitmap_, Quillon::Testing::ReadWithXpmtoppm(without_.path()));
}

TEST_F(PeerNoneTest, ImageMagickShowsNoneTransparent) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert not found";
  ExpectTransparentNone(Quillon::Testing::ReadWithImageMagick(with_.path()));
  ExpectSameColors(bitmap_, Quillon::Testing::ReadWithImageMagick(without_.path()));
}

}  // namespace
