// SPDX-License-Identifier: MIT
// from-png over PNG files of every color type (gray of 1, 2, 4, 8 and 16
// bits, gray with alpha, palettes with and without tRNS, RGB, RGBA, 16-bit
// channels, a tRNS color, interlaced files), each drawn here, times the
// options. The saved file is read back by this codec and, when it is an
// ordinary 8-bit file, by libXpm, ImageMagick and xpmtoppm, which must see
// the same colors and the transparent pixels transparent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "tests/support/peer_tools.h"
#include "tests/support/png_files.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

#ifdef XPM_HAVE_LIBXPM
#include <X11/xpm.h>
#undef Success
#endif

namespace {

using namespace Quillon::Testing;
using Quillon::Host::Bitmap;
using Quillon::Host::Rgba;

constexpr std::uint32_t kWidth = 5;  // odd: packed rows end mid-byte
constexpr std::uint32_t kHeight = 4;
constexpr std::size_t kPixels = kWidth * kHeight;
constexpr Rgba kNone{178, 192, 220, 255};

// A PNG file and what its pixels mean, at 8 bits a channel.
struct Source {
  std::string name;
  PngFile png;
  std::vector<Rgba> truth;  // row by row from the top
};

PngFile Header(int bit_depth, int color_type, bool interlaced = false) {
  PngFile png;
  png.width = kWidth;
  png.height = kHeight;
  png.bit_depth = bit_depth;
  png.color_type = color_type;
  png.interlaced = interlaced;
  png.rows.assign(PackedRowBytes(png) * kHeight, 0);
  return png;
}

// Sets sample `s` (of `per_pixel`) of pixel `i` in `png`'s packed rows.
void PutSample(PngFile& png, std::size_t i, std::size_t s, std::size_t per_pixel,
               std::uint32_t value) {
  const std::size_t x = i % kWidth;
  std::uint8_t* row = png.rows.data() + (i / kWidth) * PackedRowBytes(png);
  const auto depth = static_cast<std::size_t>(png.bit_depth);
  const std::size_t bit = (x * per_pixel + s) * depth;
  if (depth == 16) {
    row[bit / 8] = static_cast<std::uint8_t>(value >> 8);
    row[bit / 8 + 1] = static_cast<std::uint8_t>(value);
  } else {
    row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | value << (8 - depth - bit % 8));
  }
}

Source Gray(int bits, bool interlaced = false) {
  Source source{"Gray" + std::to_string(bits) + (interlaced ? "Interlaced" : ""),
                Header(bits, PNG_COLOR_TYPE_GRAY, interlaced), {}};
  const std::uint32_t top = bits == 16 ? 255 : (1u << bits) - 1;
  for (std::size_t i = 0; i < kPixels; ++i) {
    const auto level = static_cast<std::uint32_t>(i * 7 % (top + 1));
    const auto gray = static_cast<std::uint8_t>(level * 255 / top);
    PutSample(source.png, i, 0, 1, bits == 16 ? level * 257 : level);
    source.truth.push_back({gray, gray, gray, 255});
  }
  return source;
}

// 8-bit gray with a tRNS gray: level 35 is transparent.
Source GrayKey() {
  Source source{"GrayTransparentLevel", Header(8, PNG_COLOR_TYPE_GRAY), {}};
  png_color_16 key{};
  key.gray = 35;
  source.png.key = key;
  for (std::size_t i = 0; i < kPixels; ++i) {
    const auto gray = static_cast<std::uint8_t>(i % 3 == 0 ? 35 : 10 * i);
    PutSample(source.png, i, 0, 1, gray);
    source.truth.push_back({gray, gray, gray, static_cast<std::uint8_t>(gray == 35 ? 0 : 255)});
  }
  return source;
}

// Alpha 0, 127 (transparent in an 8-bit file), 128 and 255 (opaque).
constexpr std::uint8_t kAlphas[] = {0, 127, 128, 255, 255};

Source GrayAlpha() {
  Source source{"GrayAlpha", Header(8, PNG_COLOR_TYPE_GRAY_ALPHA), {}};
  for (std::size_t i = 0; i < kPixels; ++i) {
    const auto gray = static_cast<std::uint8_t>(i * 12);
    const std::uint8_t alpha = kAlphas[i % 5];
    PutSample(source.png, i, 0, 2, gray);
    PutSample(source.png, i, 1, 2, alpha);
    source.truth.push_back({gray, gray, gray, alpha});
  }
  return source;
}

Source Palette(bool with_alpha, bool interlaced = false) {
  Source source{std::string(with_alpha ? "PaletteWithTrns" : "Palette") +
                    (interlaced ? "Interlaced" : ""),
                Header(4, PNG_COLOR_TYPE_PALETTE, interlaced), {}};
  const png_color colors[] = {{255, 255, 255}, {200, 10, 10}, {0, 90, 0}, {1, 2, 3}, {9, 9, 250}};
  source.png.palette.assign(std::begin(colors), std::end(colors));
  if (with_alpha) source.png.alpha = {0, 255, 100, 160};  // the last entry opaque by default
  for (std::size_t i = 0; i < kPixels; ++i) {
    const std::size_t index = (i * 3) % 5;
    PutSample(source.png, i, 0, 1, static_cast<std::uint32_t>(index));
    const png_color c = colors[index];
    const std::uint8_t alpha = with_alpha && index < 4 ? source.png.alpha[index] : 255;
    source.truth.push_back({c.red, c.green, c.blue, alpha});
  }
  return source;
}

// RGB or RGBA at 8 or 16 bits; one opaque pixel is the None color itself.
Source Color(bool alpha, int bits, bool interlaced = false) {
  Source source{std::string(alpha ? "Rgba" : "Rgb") + std::to_string(bits) +
                    (interlaced ? "Interlaced" : ""),
                Header(bits, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, interlaced),
                {}};
  const std::size_t channels = alpha ? 4 : 3;
  for (std::size_t i = 0; i < kPixels; ++i) {
    Rgba c{static_cast<std::uint8_t>(i * 13), static_cast<std::uint8_t>(255 - i * 5),
           static_cast<std::uint8_t>(i % 2 == 0 ? 40 : 200), alpha ? kAlphas[i % 5] : std::uint8_t{255}};
    if (i == 8) c = kNone;
    const std::uint8_t samples[4] = {c.red, c.green, c.blue, c.alpha};
    for (std::size_t s = 0; s < channels; ++s) {
      PutSample(source.png, i, s, channels, bits == 16 ? samples[s] * 257u : samples[s]);
    }
    source.truth.push_back(c);
  }
  return source;
}

// 8-bit RGB with a tRNS color.
Source RgbKey() {
  Source source = Color(false, 8);
  source.name = "RgbTransparentColor";
  png_color_16 key{};
  key.red = source.truth[3].red;
  key.green = source.truth[3].green;
  key.blue = source.truth[3].blue;
  source.png.key = key;
  source.truth[3].alpha = 0;
  return source;
}

std::vector<Source> Sources() {
  return {Gray(1),        Gray(2),          Gray(4),          Gray(8),
          Gray(16),       GrayKey(),        GrayAlpha(),      Palette(false),
          Palette(true),  Color(false, 8),  Color(true, 8),   Color(false, 16),
          Color(true, 16), RgbKey(),        Gray(1, true),    Palette(true, true),
          Color(true, 8, true)};
}

// --- What each option makes of a pixel ----------------------------------------

struct Option {
  const char* name;
  const char* args;
  std::int32_t bits;        // of the saved file
  std::size_t max_colors;   // 0: as many as the image has
};

const Option kOptions[] = {
    {"Default", "", 8, 0},
    {"OverABackground", "--background '#204080'", 8, 0},
    {"DepthThirtyTwo", "--depth 32", 32, 0},
    {"ThreeColors", "--colors 3", 8, 3},
    {"ThreeColorsDithered", "--colors 3 --dither", 8, 3},
};

constexpr Rgba kBackground{0x20, 0x40, 0x80, 255};

Rgba Over(Rgba c) {
  const auto over = [&](std::uint8_t color, std::uint8_t under) {
    return static_cast<std::uint8_t>((color * c.alpha + under * (255 - c.alpha) + 127) / 255);
  };
  return {over(c.red, kBackground.red), over(c.green, kBackground.green),
          over(c.blue, kBackground.blue), 255};
}

// What the saved file holds at a pixel: nullopt for "None".
std::optional<Rgba> Expected(const Option& option, Rgba truth) {
  if (option.bits == 32) return truth;
  if (std::string(option.args).starts_with("--background")) truth = Over(truth);
  if (truth.alpha < 128) return std::nullopt;
  truth.alpha = 255;
  if (truth == kNone) truth.blue = 221;
  return truth;
}

// --- The peers' view -------------------------------------------------------------

// A peer's pixels with alpha 0 where it sees "None".
using PeerPixels = std::vector<Rgba>;

std::optional<PeerPixels> ImageMagickPixels(const std::string& xpm, const std::string& dir) {
  const std::string raw = dir + "/im.rgba";
  if (!RunQuietly("convert '" + xpm + "' -depth 8 'rgba:" + raw + "'")) return std::nullopt;
  const std::string bytes = ReadFileBytes(raw);
  if (bytes.size() != 4 * kPixels) return std::nullopt;
  PeerPixels pixels;
  for (std::size_t i = 0; i < kPixels; ++i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + 4 * i);
    pixels.push_back({p[0], p[1], p[2], p[3]});
  }
  return pixels;
}

std::optional<PeerPixels> NetpbmPixels(const std::string& xpm, const std::string& dir) {
  const std::string ppm = dir + "/netpbm.ppm";
  const std::string pgm = dir + "/netpbm-alpha.pgm";
  if (!RunQuietly("xpmtoppm --alphaout='" + pgm + "' '" + xpm + "' > '" + ppm + "'")) {
    return std::nullopt;
  }
  const std::optional<RgbImage> colors = ReadPpm(ppm);
  // The mask as a bitmap ("P4 W H", a bit a pixel, 1 for black: transparent)
  // or a gray map ("P5 W H 255", a byte a pixel, 0 for transparent).
  const std::string mask = ReadFileBytes(pgm);
  const std::string size = std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
  const std::size_t row_bytes = (kWidth + 7) / 8;
  const bool bits = mask.starts_with("P4\n" + size) && mask.size() == 3 + size.size() + row_bytes * kHeight;
  const bool bytes = mask.starts_with("P5\n" + size + "255\n") && mask.size() == 7 + size.size() + kPixels;
  if (!colors || colors->pixels.size() != kPixels || (!bits && !bytes)) return std::nullopt;
  const std::size_t start = mask.size() - (bits ? row_bytes * kHeight : kPixels);
  PeerPixels pixels;
  for (std::size_t i = 0; i < kPixels; ++i) {
    const Rgb c = colors->pixels[i];
    const auto x = i % kWidth;
    const auto byte = static_cast<std::uint8_t>(
        mask[start + (bits ? (i / kWidth) * row_bytes + x / 8 : i)]);
    const bool opaque = bits ? (byte & (0x80 >> (x % 8))) == 0 : byte != 0;
    pixels.push_back({c.red, c.green, c.blue, static_cast<std::uint8_t>(opaque ? 255 : 0)});
  }
  return pixels;
}

#ifdef XPM_HAVE_LIBXPM
std::optional<PeerPixels> LibXpmPixels(const std::string& xpm, const std::string&) {
  XpmImage image;
  XpmInfo info{};
  std::string name = xpm;
  if (XpmReadFileToXpmImage(name.data(), &image, &info) != XpmSuccess) return std::nullopt;
  std::vector<Rgba> colors;
  bool ok = image.width == kWidth && image.height == kHeight;
  for (unsigned i = 0; i < image.ncolors && ok; ++i) {
    const char* spec = image.colorTable[i].c_color;
    ok = spec != nullptr;
    if (ok && std::strcmp(spec, "None") == 0) {
      colors.push_back({0, 0, 0, 0});
      continue;
    }
    // "#RRRRGGGGBBBB": a channel's first two digits are its byte.
    unsigned red = 0;
    unsigned green = 0;
    unsigned blue = 0;
    ok = ok && std::strlen(spec) == 13 &&
         std::sscanf(spec, "#%2x%*2x%2x%*2x%2x", &red, &green, &blue) == 3;
    colors.push_back({static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                      static_cast<std::uint8_t>(blue), 255});
  }
  PeerPixels pixels;
  for (std::size_t i = 0; i < kPixels && ok; ++i) {
    ok = image.data[i] < colors.size();
    if (ok) pixels.push_back(colors[image.data[i]]);
  }
  XpmFreeXpmImage(&image);
  XpmFreeXpmInfo(&info);
  if (!ok) return std::nullopt;
  return pixels;
}
#endif

// The saved pixel as a peer must show it: transparent, or the saved color.
void ExpectPeer(const char* peer, const std::optional<PeerPixels>& pixels, const Bitmap& saved) {
  SCOPED_TRACE(peer);
  ASSERT_TRUE(pixels.has_value()) << "the peer did not read the file";
  for (std::size_t i = 0; i < kPixels; ++i) {
    const auto x = static_cast<std::int32_t>(i % kWidth);
    const auto y = static_cast<std::int32_t>(i / kWidth);
    const Rgba want = PixelOf(saved, x, y);
    const Rgba got = (*pixels)[i];
    if (want == kNone) {
      EXPECT_EQ(got.alpha, 0) << "pixel " << i << " should be transparent";
    } else {
      EXPECT_EQ(got, want) << "pixel " << i;
    }
  }
}

// --- The table ---------------------------------------------------------------------

class XpmconvFromPngTest
    : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(XpmconvFromPngTest, SavesWhatPeersRead) {
  const Source source = Sources()[std::get<0>(GetParam())];
  const Option& option = kOptions[std::get<1>(GetParam())];
  const std::string dir = TestDir();
  ASSERT_TRUE(WritePngFile(dir + "/in.png", source.png));
  // The codec without options: the None entry by its color, and more than
  // 256 colors in the byte-coded form (xpmconv_full_color_test.cc has the
  // options).
  const Outcome outcome =
      Xpmconv(dir, std::string("from-png --plain-codec ") + option.args + " in.png out.xpm");
  ASSERT_EQ(outcome.status, 0) << outcome.err;

  std::vector<std::optional<Rgba>> expected;
  bool moved = false;
  for (const Rgba& truth : source.truth) {
    expected.push_back(Expected(option, truth));
    moved = moved || (option.bits == 8 && expected.back() &&
                      *expected.back() == Rgba{178, 192, 221, 255} && truth.blue == 220);
  }
  const std::string note =
      "xpmconv: out.xpm: note: opaque pixels of #b2c0dc, the color XPM readers show as "
      "transparent (\"None\"), written as #b2c0dd\n";
  // An image of few enough colors says that --dither did nothing (see
  // xpmconv_habits_test.cc); the other notes are this test's.
  std::string err = outcome.err;
  const std::string undithered =
      "xpmconv: in.png: note: --dither did nothing: the image has few enough colors and is saved "
      "exactly\n";
  if (const std::size_t at = err.find(undithered); at != std::string::npos) {
    err.erase(at, undithered.size());
  }
  EXPECT_EQ(err, option.bits == 32 ? ByteCodedNote("out.xpm", 32, true) : moved ? note : "");

  const std::unique_ptr<Bitmap> saved = LoadXpm(dir + "/out.xpm");
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(saved->BitsPerPixel, option.bits);
  std::set<std::uint32_t> colors;
  for (std::size_t i = 0; i < kPixels; ++i) {
    const Rgba got = PixelOf(*saved, static_cast<std::int32_t>(i % kWidth),
                             static_cast<std::int32_t>(i / kWidth));
    colors.insert(std::uint32_t{got.red} << 16 | std::uint32_t{got.green} << 8 | got.blue);
    if (!expected[i]) {
      EXPECT_EQ(got, kNone) << "pixel " << i << " should be None";
    } else if (option.max_colors == 0) {
      EXPECT_EQ(got, *expected[i]) << "pixel " << i;
    } else {
      EXPECT_NE(got, kNone) << "pixel " << i << " should be opaque";
    }
  }
  if (option.max_colors != 0) {
    EXPECT_LE(colors.size(), option.max_colors);
    EXPECT_LE(saved->Palette().size(), option.max_colors);
  }
  // One "None" line when some pixel is transparent, none otherwise.
  const std::string text = ReadFileBytes(dir + "/out.xpm");
  std::size_t none_lines = 0;
  for (std::size_t at = text.find(" c None\""); at != std::string::npos;
       at = text.find(" c None\"", at + 1)) {
    ++none_lines;
  }
  const bool any_none = std::find(expected.begin(), expected.end(), std::nullopt) != expected.end();
  EXPECT_EQ(none_lines, any_none ? 1u : 0u);
  if (option.bits != 8) return;

#ifdef XPM_HAVE_LIBXPM
  ExpectPeer("libXpm", LibXpmPixels(dir + "/out.xpm", dir), *saved);
#endif
  if (HaveTool("convert")) ExpectPeer("ImageMagick", ImageMagickPixels(dir + "/out.xpm", dir), *saved);
  if (HaveTool("xpmtoppm")) ExpectPeer("xpmtoppm", NetpbmPixels(dir + "/out.xpm", dir), *saved);
}

INSTANTIATE_TEST_SUITE_P(
    ColorTypes, XpmconvFromPngTest,
    testing::Combine(testing::Range(std::size_t{0}, Sources().size()),
                     testing::Range(std::size_t{0}, std::size(kOptions))),
    [](const auto& info) {
      return Sources()[std::get<0>(info.param)].name + "_" + kOptions[std::get<1>(info.param)].name;
    });

}  // namespace

namespace {

// An XPM file of `colors` colors at two characters a pixel, "None" among
// them at index `none_at`, each color once and then in turn.
std::string ManyColors(std::size_t colors, std::size_t none_at) {
  constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const auto code = [&](std::size_t i) {
    return std::string{kChars[i / kChars.size()], kChars[i % kChars.size()]};
  };
  std::string xpm = "/* XPM */\nstatic char *m[] = {\n\"16 8 " + std::to_string(colors) + " 2\",\n";
  for (std::size_t i = 0; i < colors; ++i) {
    char color[16];
    std::snprintf(color, sizeof color, "#%02x%02x%02x", static_cast<unsigned>(i * 3 % 256),
                  static_cast<unsigned>(255 - i), static_cast<unsigned>(i * 7 % 256));
    xpm += "\"" + code(i) + " c " + (i == none_at ? std::string("None") : std::string(color)) +
           "\",\n";
  }
  for (std::size_t y = 0; y < 8; ++y) {
    xpm += "\"";
    for (std::size_t x = 0; x < 16; ++x) xpm += code((y * 16 + x) % colors);
    xpm += y + 1 < 8 ? "\",\n" : "\"\n";
  }
  return xpm + "};\n";
}

}  // namespace

// XPM with "None" to PNG and back: "None" comes back, on the same pixels, and
// every other color as it was.
TEST(XpmconvNoneRoundTripTest, NoneComesBack) {
  struct Case {
    const char* name;
    std::string xpm;
  };
  const Case kCases[] = {
      {"IconWithNone", kTwoColors},
      {"NoneAmongManyColors", ManyColors(100, 37)},
      {"NoneLastOfAllTheColors", ManyColors(256, 255)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TestDir() + "/" + c.name;
    std::filesystem::create_directories(dir);
    WriteFile(dir + "/in.xpm", c.xpm);
    ASSERT_EQ(Xpmconv(dir, "to-png in.xpm mid.png").status, 0);
    const Outcome back = Xpmconv(dir, "from-png mid.png back.xpm");
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err, "");
    const std::unique_ptr<Bitmap> before = LoadXpm(dir + "/in.xpm");
    const std::unique_ptr<Bitmap> after = LoadXpm(dir + "/back.xpm");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->BitsPerPixel, 8);
    ASSERT_EQ(after->Width, before->Width);
    ASSERT_EQ(after->Height, before->Height);
    for (std::int32_t y = 0; y < before->Height; ++y) {
      for (std::int32_t x = 0; x < before->Width; ++x) {
        EXPECT_EQ(PixelOf(*after, x, y), PixelOf(*before, x, y)) << x << "," << y;
      }
    }
    const std::string text = ReadFileBytes(dir + "/back.xpm");
    const std::size_t none = text.find(" c None\"");
    EXPECT_NE(none, std::string::npos);
    EXPECT_EQ(text.find(" c None\"", none + 1), std::string::npos) << "one None line";
  }
}
