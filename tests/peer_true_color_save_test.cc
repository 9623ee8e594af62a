// SPDX-License-Identifier: MIT
// 24- and 32-bit bitmaps saved as ordinary XPM files (XpmOptionTrueColorSave),
// read by independent XPM readers: libXpm, netpbm's xpmtoppm and
// ImageMagick's convert. Each must see every pixel's color exactly and
// "None" exactly where a 32-bit pixel's alpha was below 128.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"

#include "tests/support/libxpm_read.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Testing::HaveTool;
using Quillon::Testing::RgbaImage;
using Quillon::Testing::ScratchFile;

// The reference host's pixels run blue, green, red (and alpha).
constexpr XpmOptions kOptions = XpmOptionTrueColorSave | XpmOptionChannelsBgra;

struct PeerCase {
  const char* name;
  std::int32_t bits;
  std::int32_t width;
  std::int32_t height;
  std::uint32_t colors;  // 0: a gradient of many colors
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

const PeerCase kCases[] = {
    {"NinetyTwoColorsUseTheSpace", 24, 23, 4, 92},  // one character; the last code is ' '
    {"AllTwoCharCodes", 24, 92, 92, 8464},          // two; the last code is "  "
    {"ThreeCharCodes", 24, 300, 200, 0},            // 60,000 colors
    {"AlphaCutAt128", 32, 256, 64, 0},
    {"FewColorsWithAlpha", 32, 16, 16, 6},
};

// Pixel (x, y) of a case: color k of a count (k running over the pixels),
// or a gradient; at 32 bits the alpha runs 0 to 255 along the row.
Quillon::Host::Rgba CasePixel(const PeerCase& c, std::int32_t x, std::int32_t y) {
  const auto k = static_cast<std::uint32_t>(y * c.width + x);
  Quillon::Host::Rgba pixel;
  if (c.colors != 0) {
    const std::uint32_t color = (k % c.colors) * 1901u;
    pixel = {static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
             static_cast<std::uint8_t>(color), 255};
  } else {
    pixel = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
             static_cast<std::uint8_t>((x * y) >> 4), 255};
  }
  if (c.bits == 32) pixel.alpha = static_cast<std::uint8_t>((x * 255) / (c.width - 1));
  return pixel;
}

#ifdef XPM_HAVE_LIBXPM
// libXpm's colors as it hands them over: "None" or "#rrggbb".
std::optional<RgbaImage> ReadWithLibXpm(const std::string& path) {
  return Quillon::Testing::ReadWithLibXpm(path, [](const char* spec, Quillon::Testing::Rgb& rgb) {
    const int red = Quillon::Testing::HexDigits(spec + 1, 2);
    const int green = Quillon::Testing::HexDigits(spec + 3, 2);
    const int blue = Quillon::Testing::HexDigits(spec + 5, 2);
    const bool ok = std::strlen(spec) == 7 && spec[0] == '#' && red >= 0 && green >= 0 && blue >= 0;
    EXPECT_TRUE(ok) << "not #rrggbb: " << spec;
    rgb = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
           static_cast<std::uint8_t>(blue)};
    return ok;
  });
}
#endif

class PeerTrueColorSaveTest : public testing::TestWithParam<PeerCase> {
 protected:
  void SetUp() override {
    const PeerCase& c = GetParam();
    ASSERT_TRUE(bitmap_.Allocate(c.bits, c.width, c.height));
    for (std::int32_t y = 0; y < c.height; ++y) {
      for (std::int32_t x = 0; x < c.width; ++x) {
        Quillon::Host::WriteTrueColor(bitmap_.Row(y), x, c.bits, CasePixel(c, x, y));
      }
    }
    ASSERT_EQ(Quillon::Testing::SaveFile(xpm_.path(), bitmap_, 0, kOptions),
              ToInt(ResultCode::Success));
  }

  // Every pixel of `peer`: transparent exactly where the alpha is below 128,
  // the bitmap's color exactly elsewhere.
  void ExpectPixels(const std::optional<RgbaImage>& peer) const {
    ASSERT_TRUE(peer.has_value());
    const PeerCase& c = GetParam();
    ASSERT_EQ(peer->rgb.width, c.width);
    ASSERT_EQ(peer->rgb.height, c.height);
    ASSERT_EQ(peer->rgb.pixels.size(), static_cast<std::size_t>(c.width * c.height));
    ASSERT_EQ(peer->transparent.size(), peer->rgb.pixels.size());
    int wrong = 0;
    for (std::int32_t y = 0; y < c.height && wrong < 5; ++y) {
      for (std::int32_t x = 0; x < c.width && wrong < 5; ++x) {
        const Quillon::Host::Rgba want = Quillon::Host::ReadTrueColor(bitmap_.Row(y), x, c.bits);
        const auto p = static_cast<std::size_t>(y * c.width + x);
        const bool none = want.alpha < 128;
        const Quillon::Testing::Rgb got = peer->rgb.pixels[p];
        if (peer->transparent[p] != none ||
            (!none && got != Quillon::Testing::Rgb{want.red, want.green, want.blue})) {
          ++wrong;
          ADD_FAILURE() << "pixel " << x << "," << y << ": transparent " << peer->transparent[p]
                        << ", " << int{got.red} << " " << int{got.green} << " " << int{got.blue};
        }
      }
    }
  }

  Bitmap bitmap_;
  ScratchFile xpm_{std::string(GetParam().name) + ".xpm"};
};

TEST_P(PeerTrueColorSaveTest, LibXpmReadsEveryPixel) {
#ifdef XPM_HAVE_LIBXPM
  ExpectPixels(ReadWithLibXpm(xpm_.path()));
#else
  GTEST_SKIP() << "built without libXpm";
#endif
}

TEST_P(PeerTrueColorSaveTest, NetpbmReadsEveryPixel) {
  if (!HaveTool("xpmtoppm")) GTEST_SKIP() << "xpmtoppm not found";
  ExpectPixels(Quillon::Testing::ReadWithXpmtoppm(xpm_.path()));
}

TEST_P(PeerTrueColorSaveTest, ImageMagickReadsEveryPixel) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert not found";
  ExpectPixels(Quillon::Testing::ReadWithImageMagick(xpm_.path()));
}

INSTANTIATE_TEST_SUITE_P(Files, PeerTrueColorSaveTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
