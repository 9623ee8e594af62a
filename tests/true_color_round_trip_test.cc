// SPDX-License-Identifier: MIT
// 24- and 32-bit bitmaps saved as ordinary XPM files and loaded back by the
// codec with the matching options: every pixel comes back with its color, and
// "None" (alpha 0, or a palette entry of alpha 0 for a file of at most 256
// colors) exactly where a 32-bit pixel's alpha was below 128.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "tests/support/save_script.h"
#include "tests/support/test_util.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Host::Rgba;

struct RoundTripCase {
  const char* name;
  std::int32_t bits;
  std::int32_t width;
  std::int32_t height;
  std::uint32_t colors;  // 0: a gradient, one color a pixel
  bool bgra;             // the channel order of both the saved and the loaded pixels
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

const RoundTripCase kCases[] = {
    {"Gradient24TwoChars", 24, 40, 30, 0, true},       // 1,200 colors
    {"Gradient24ThreeChars", 24, 128, 100, 0, false},  // 12,800 colors
    {"Gradient32AlphaCut", 32, 96, 40, 0, true},       // alpha runs along the rows
    {"Gradient32RedFirst", 32, 100, 100, 0, false},
    {"FewColors32IsAPalette", 32, 30, 20, 40, true},  // at most 256 colors: 8 bits
    {"FewColors24IsAPalette", 24, 17, 9, 200, false},
    // Beyond 2^21 colors the save's index is a table of every color.
    {"Millions24FourChars", 24, 1600, 1500, 0, false},       // 2,400,000 colors
    {"Millions32AndNoneFourChars", 32, 2400, 2000, 0, true},  // 2,390,000 and "None"
};

// The pixel (x, y) of a case in red, green, blue and alpha; at 32 bits the
// alpha climbs from 0 to 255 along each row.
Rgba CasePixel(const RoundTripCase& c, std::int32_t x, std::int32_t y) {
  Rgba pixel;
  if (c.colors != 0) {
    const auto k = static_cast<std::uint32_t>(y * c.width + x) % c.colors;
    pixel = {static_cast<std::uint8_t>(k * 5), static_cast<std::uint8_t>(k * 11),
             static_cast<std::uint8_t>(k), 255};
  } else {
    const auto k = static_cast<std::uint32_t>(y * c.width + x);
    pixel = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
             static_cast<std::uint8_t>(static_cast<std::uint32_t>(x * 3) ^ (k >> 16)), 255};
  }
  if (c.bits == 32) pixel.alpha = static_cast<std::uint8_t>(x * 255 / (c.width - 1));
  return pixel;
}

void Put(std::uint8_t* at, const Rgba& pixel, bool bgra, bool alpha) {
  at[0] = bgra ? pixel.blue : pixel.red;
  at[1] = pixel.green;
  at[2] = bgra ? pixel.red : pixel.blue;
  if (alpha) at[3] = pixel.alpha;
}

class TrueColorRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(TrueColorRoundTripTest, EveryPixelComesBack) {
  const RoundTripCase& c = GetParam();
  Bitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(c.bits, c.width, c.height));
  const auto bytes = static_cast<std::size_t>(c.bits / 8);
  for (std::int32_t y = 0; y < c.height; ++y) {
    for (std::int32_t x = 0; x < c.width; ++x) {
      Put(bitmap.Row(y) + bytes * static_cast<std::size_t>(x), CasePixel(c, x, y), c.bgra,
          c.bits == 32);
    }
  }
  const XpmOptions order = c.bgra ? XpmOptionChannelsBgra : XpmOptionsNone;
  const Quillon::Testing::SaveRun saved =
      Quillon::Testing::Save(&bitmap, L"pic.xpm", {}, {}, 0, XpmOptionTrueColorSave | order);
  ASSERT_EQ(saved.result, ResultCode::Success);

  const bool palette = c.colors != 0;
  const auto row_bytes = static_cast<std::size_t>(c.width) * (palette ? 1 : 4);
  const Quillon::Testing::LoadRun loaded = Quillon::Testing::RunLoad(
      saved.stream.written, row_bytes, XpmOptionTrueColorLoad | XpmOptionToldAlpha | order);
  ASSERT_EQ(loaded.result, ToInt(ResultCode::Success));
  ASSERT_EQ(loaded.rows.size(), static_cast<std::size_t>(c.height));
  EXPECT_EQ(loaded.palette_set, palette);
  int wrong = 0;
  for (std::int32_t y = 0; y < c.height && wrong < 5; ++y) {
    const std::uint8_t* row = loaded.rows[static_cast<std::size_t>(y)].bytes.data();
    for (std::int32_t x = 0; x < c.width && wrong < 5; ++x) {
      const Rgba want = CasePixel(c, x, y);
      const bool none = want.alpha < 128;
      std::uint8_t got[4] = {};
      if (palette) {
        const auto entry = loaded.palette.at(row[x]);
        const Rgba color{entry.rgbRed, entry.rgbGreen, entry.rgbBlue, entry.rgbReserved};
        Put(got, color, c.bgra, true);
      } else {
        for (std::size_t b = 0; b < 4; ++b) got[b] = row[4 * static_cast<std::size_t>(x) + b];
      }
      std::uint8_t expected[4] = {};
      Put(expected, want, c.bgra, true);
      expected[3] = none ? 0 : 255;
      // A "None" pixel's color is the loader's None color, not the saved one.
      const bool same = none ? got[3] == 0
                             : got[0] == expected[0] && got[1] == expected[1] &&
                                   got[2] == expected[2] && got[3] == 255;
      if (!same) {
        ++wrong;
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int{got[0]} << " " << int{got[1]}
                      << " " << int{got[2]} << " " << int{got[3]} << ", want " << int{expected[0]}
                      << " " << int{expected[1]} << " " << int{expected[2]} << " "
                      << int{expected[3]};
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Images, TrueColorRoundTripTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
