// SPDX-License-Identifier: MIT
// Ordinary XPM files of more than 256 colors, generated here, loaded by the
// codec with the full-color options and by libXpm (XpmReadFileToXpmImage):
// every pixel must be the color of the line libXpm gives it, the line's
// color read as X11 reads it ("#RRGGBB", a name of rgb.txt, "None"
// transparent).
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quillon-xpm/codec/options.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"
#include "tests/support/xpm_text.h"

#ifdef XPM_HAVE_LIBXPM
#include <X11/xpm.h>
// X11 defines Success as a macro; nothing here means X11's.
#undef Success
#endif

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Testing::FileLoad;
using Quillon::Testing::ScratchFile;

using Rgba = std::array<std::uint8_t, 4>;

struct TrueColorCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::int32_t chars_per_pixel;
  std::uint32_t colors;
};

void PrintTo(const TrueColorCase& c, std::ostream* os) { *os << c.name; }

const TrueColorCase kCases[] = {
    // One character a pixel gives at most 254 codes, and libXpm refuses a
    // file whose codes repeat (XpmFileInvalid): the codec's own tests take
    // 257 colors at one character.
    {"Colors257TwoChars", 16, 17, 2, 257},        {"Colors1770TwoChars", 48, 40, 2, 1770},
    {"Colors1770ThreeChars", 59, 30, 3, 1770},    {"Colors65536ThreeChars", 256, 256, 3, 65536},
    {"Colors65536FourChars", 300, 220, 4, 65536}, {"Colors300000FourChars", 600, 500, 4, 300000},
};

#ifdef XPM_HAVE_LIBXPM
// A color of libXpm's color table as X11 gives it; nullopt for a value X11
// does not know.
std::optional<Rgba> X11Color(const char* value) {
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  std::string lower;
  for (const char c : text) {
    if (c != ' ') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (lower == "none") return Rgba{178, 192, 220, 0};
  if (text.size() == 7 && text[0] == '#') {
    unsigned red = 0;
    unsigned green = 0;
    unsigned blue = 0;
    if (std::sscanf(text.c_str() + 1, "%2x%2x%2x", &red, &green, &blue) != 3) return std::nullopt;
    return Rgba{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                static_cast<std::uint8_t>(blue), 255};
  }
  static const auto database = Quillon::Testing::ReadX11Database();
  const auto entry = database.find(lower);
  if (entry == database.end() || entry->second.size() != 1) return std::nullopt;
  const std::vector<int>& rgb = *entry->second.begin();
  return Rgba{static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
              static_cast<std::uint8_t>(rgb[2]), 255};
}
#endif

class PeerTrueColorTest : public testing::TestWithParam<TrueColorCase> {};

TEST_P(PeerTrueColorTest, EveryPixelAsLibXpmReadsIt) {
#ifdef XPM_HAVE_LIBXPM
  if (Quillon::Testing::ReadX11Database().empty()) GTEST_SKIP() << "no X11 rgb.txt";
  const TrueColorCase& c = GetParam();
  const Quillon::Testing::TrueColorFile generated =
      Quillon::Testing::TrueColorXpm(c.width, c.height, c.chars_per_pixel, c.colors, true);
  const ScratchFile file(std::string(c.name) + ".xpm");
  {
    std::ofstream out(file.path(), std::ios::binary);
    out << generated.text;
  }

  XpmImage image{};
  std::string name = file.path();
  ASSERT_EQ(XpmReadFileToXpmImage(name.data(), &image, nullptr), XpmSuccess);
  struct Free {
    XpmImage* image;
    ~Free() { XpmFreeXpmImage(image); }
  } free_image{&image};
  ASSERT_EQ(image.width, static_cast<unsigned>(c.width));
  ASSERT_EQ(image.height, static_cast<unsigned>(c.height));
  ASSERT_EQ(image.ncolors, c.colors);
  std::vector<Rgba> line_colors;
  for (unsigned i = 0; i < image.ncolors; ++i) {
    const std::optional<Rgba> color = X11Color(image.colorTable[i].c_color);
    ASSERT_TRUE(color.has_value()) << "line " << i << ": " << image.colorTable[i].c_color;
    line_colors.push_back(*color);
  }

  const FileLoad loaded = Quillon::Testing::LoadFile(file.path(), XpmOptionsFullColor);
  ASSERT_EQ(loaded.info_result, 1);
  EXPECT_EQ(loaded.info.BitsPerPixel, 32);
  ASSERT_EQ(loaded.load_result, 1);
  std::size_t i = 0;
  std::size_t differ = 0;
  for (std::int32_t y = 0; y < c.height; ++y) {
    const std::uint8_t* row = loaded.bitmap->Row(y);
    for (std::int32_t x = 0; x < c.width; ++x, ++i) {
      const Rgba got = {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
      const Rgba& want = line_colors[image.data[i]];
      if (got != want && differ++ < 5) {
        ADD_FAILURE() << "pixel " << x << ", " << y << ": line " << image.data[i];
      }
      // The generator's own account agrees with both.
      if (generated.pixels[i] != want && differ++ < 5) ADD_FAILURE() << "generated " << i;
    }
  }
  EXPECT_EQ(differ, 0u);
#else
  GTEST_SKIP() << "built without libXpm";
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, PeerTrueColorTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
