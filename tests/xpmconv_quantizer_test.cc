// SPDX-License-Identifier: MIT
// from-png's color reduction keeps its promises: N colors chosen and every
// one of them used on an image of more, an image of at most N colors kept
// exactly, the same palette on every run, and an end on every input, down to
// every image of one to four pixels. The quantizer and the ditherer are
// tested through their own interface; the shapes and transparency through
// xpmconv itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"
#include "tools/quantize/color_histogram.h"
#include "tools/quantize/ditherer.h"
#include "tools/quantize/quantizer.h"

namespace {

using namespace Quillon::Testing;
using Quillon::Host::Rgba;
using Quillon::Tools::ColorHistogram;
using Quillon::Tools::Ditherer;
using Quillon::Tools::Quantizer;

constexpr Rgba kNone{178, 192, 220, 255};

[[nodiscard]] std::uint32_t Packed(Rgba c) {
  return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

// An opaque image: its pixels row by row.
struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<Rgba> pixels;
};

Image Draw(std::int32_t width, std::int32_t height, const std::function<Rgba(int, int)>& pixel) {
  Image image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.pixels.push_back(pixel(x, y));
  }
  return image;
}

[[nodiscard]] std::size_t DistinctColors(const Image& image) {
  std::set<std::uint32_t> colors;
  for (const Rgba c : image.pixels) colors.insert(Packed(c));
  return colors.size();
}

// What the quantizer made of an image: its palette and each pixel's index,
// mapped to the nearest color and through the ditherer.
struct Reduction {
  std::vector<Rgba> palette;
  std::vector<std::uint8_t> nearest;
  std::vector<std::uint8_t> dithered;
};

std::optional<Reduction> Reduce(const Image& image, std::int32_t colors) {
  Quantizer quantizer;
  for (const Rgba c : image.pixels) {
    if (!quantizer.Add(c)) return std::nullopt;
  }
  if (!quantizer.Choose(colors)) return std::nullopt;
  Reduction reduction{quantizer.palette(), {}, {}};
  for (const Rgba c : image.pixels) reduction.nearest.push_back(quantizer.Nearest(c));
  Ditherer ditherer(quantizer, image.width);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width), 255);
  for (std::int32_t y = 0; y < image.height; ++y) {
    std::vector<std::optional<Rgba>> pixels;
    for (std::int32_t x = 0; x < image.width; ++x) {
      pixels.emplace_back(image.pixels[static_cast<std::size_t>(y * image.width + x)]);
    }
    ditherer.MapRow(pixels, row.data());
    reduction.dithered.insert(reduction.dithered.end(), row.begin(), row.end());
  }
  return reduction;
}

// The promises on one image: as many colors as asked for or as it has, each
// used by the mapping; its own colors exactly when it has few enough; every
// dithered index within the palette.
void ExpectPromises(const Image& image, std::int32_t colors, const Reduction& reduction) {
  const std::size_t distinct = DistinctColors(image);
  const std::size_t expected = std::min(distinct, static_cast<std::size_t>(colors));
  ASSERT_EQ(reduction.palette.size(), expected);
  std::set<std::uint8_t> used(reduction.nearest.begin(), reduction.nearest.end());
  EXPECT_EQ(used.size(), expected) << "palette colors no pixel maps to";
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    ASSERT_LT(reduction.nearest[i], reduction.palette.size());
    ASSERT_LT(reduction.dithered[i], reduction.palette.size());
    if (distinct <= static_cast<std::size_t>(colors)) {
      ASSERT_EQ(reduction.palette[reduction.nearest[i]], image.pixels[i]) << "pixel " << i;
      ASSERT_EQ(reduction.dithered[i], reduction.nearest[i]) << "pixel " << i;
    }
  }
}

Rgba Gradient(int x, int y) {
  return Rgba{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4),
              static_cast<std::uint8_t>(128 + (x - y) / 2), 255};
}

Rgba Noise(int x, int y) {
  const std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^
                          (static_cast<std::uint32_t>(y) * 19349663u);
  const std::uint32_t v = h * 2654435761u;
  return Rgba{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
              static_cast<std::uint8_t>(v >> 8), 255};
}

TEST(QuantizerTest, KeepsItsPromises) {
  struct Case {
    const char* name;
    Image image;
    std::int32_t colors;
  };
  const Image gradient = Draw(64, 64, Gradient);
  const Image five = Draw(7, 3, [](int x, int y) {
    return Rgba{static_cast<std::uint8_t>((x + y) % 5 * 60), 9, 200, 255};
  });
  // Colors one step apart, and one color of most of the pixels beside a few
  // far ones: neither may leave a palette color unused.
  const Image steps = Draw(40, 1, [](int x, int) {
    return Rgba{static_cast<std::uint8_t>(100 + x), 100, 100, 255};
  });
  const Image lopsided = Draw(50, 50, [](int x, int y) {
    return x + y < 97 ? Rgba{250, 240, 240, 255}
                      : Rgba{static_cast<std::uint8_t>(x * 5), 0, static_cast<std::uint8_t>(y), 255};
  });
  const Case cases[] = {
      {"GradientTo256", gradient, 256},
      {"GradientTo64", gradient, 64},
      {"GradientTo16", gradient, 16},
      {"GradientTo2", gradient, 2},
      {"GradientTo1", gradient, 1},
      {"NoiseTo256", Draw(80, 80, Noise), 256},
      {"NoiseTo3", Draw(80, 80, Noise), 3},
      {"FiveColorsTo5", five, 5},
      {"FiveColorsTo256", five, 256},
      {"FiveColorsTo4", five, 4},
      {"OneColor", Draw(3, 3, [](int, int) { return Rgba{1, 2, 3, 255}; }), 2},
      {"TwoColors", Draw(4, 4, [](int x, int) { return x % 2 ? kNone : Rgba{}; }), 2},
      {"OnePixel", Draw(1, 1, Gradient), 256},
      {"OneRow", Draw(300, 1, Gradient), 16},
      {"OneColumn", Draw(1, 300, Gradient), 16},
      {"StepsApart", steps, 32},
      {"OneColorOfMostPixels", lopsided, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Reduction> first = Reduce(c.image, c.colors);
    ASSERT_TRUE(first.has_value());
    ExpectPromises(c.image, c.colors, *first);
    // The same input gives the same output: nothing depends on addresses,
    // timing or earlier runs.
    const std::optional<Reduction> second = Reduce(c.image, c.colors);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->palette, second->palette);
    EXPECT_EQ(first->nearest, second->nearest);
    EXPECT_EQ(first->dithered, second->dithered);
  }
}

// More colors than the counts keep one entry each for: colors that share an
// entry are counted together, and every palette color is still a color of
// the image that some pixel maps to.
TEST(QuantizerTest, EveryColorUsedWhenColorsShareEntries) {
  const Image all = Draw(1024, 800, [](int x, int y) {
    const auto v = static_cast<std::uint32_t>(y * 1024 + x) * 13u;  // all distinct
    return Rgba{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                static_cast<std::uint8_t>(v), 255};
  });
  ColorHistogram histogram;
  for (const Rgba c : all.pixels) ASSERT_TRUE(histogram.Add(c));
  EXPECT_GT(histogram.dropped_bits(), 0);
  EXPECT_LE(histogram.size(), ColorHistogram::kMaxEntries);
  std::uint64_t counted = 0;
  for (const ColorHistogram::Entry& e : histogram.Entries()) counted += e.count;
  EXPECT_EQ(counted, all.pixels.size());

  Quantizer quantizer;
  for (const Rgba c : all.pixels) ASSERT_TRUE(quantizer.Add(c));
  ASSERT_TRUE(quantizer.Choose(256));
  ASSERT_EQ(quantizer.palette().size(), 256u);
  std::set<std::uint8_t> used;
  for (const Rgba c : all.pixels) used.insert(quantizer.Nearest(c));
  EXPECT_EQ(used.size(), 256u);
}

TEST(QuantizerTest, RefusesWhatItCannotChoose) {
  Quantizer empty;
  EXPECT_FALSE(empty.Choose(16));
  Quantizer quantizer;
  ASSERT_TRUE(quantizer.Add(Rgba{1, 2, 3, 255}));
  EXPECT_FALSE(quantizer.Choose(0));
  EXPECT_FALSE(quantizer.Choose(257));
  EXPECT_TRUE(quantizer.Choose(256));
}

// The damped diffusion: a flat area a little off one palette color stays that
// color (diffusion without the damping sprinkles it with lone dots of the
// other, about one pixel in 20), while a smooth gradient between the two is mixed, not cut
// into two bands.
TEST(QuantizerTest, DitheringMixesGradientsAndLeavesFlatAreasFlat) {
  Quantizer quantizer;
  const Rgba dark{100, 100, 100, 255};
  const Rgba light{130, 100, 100, 255};
  ASSERT_TRUE(quantizer.Add(dark));
  ASSERT_TRUE(quantizer.Add(light));
  ASSERT_TRUE(quantizer.Choose(2));
  const std::uint8_t dark_index = quantizer.Nearest(dark);
  const auto dither = [&](const std::function<Rgba(int)>& pixel) {
    constexpr int kSide = 64;
    Ditherer ditherer(quantizer, kSide);
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> row(kSide);
    for (int y = 0; y < kSide; ++y) {
      std::vector<std::optional<Rgba>> pixels;
      for (int x = 0; x < kSide; ++x) pixels.emplace_back(pixel(x));
      ditherer.MapRow(pixels, row.data());
      indices.insert(indices.end(), row.begin(), row.end());
    }
    return indices;
  };
  const std::vector<std::uint8_t> flat = dither([](int) { return Rgba{102, 100, 100, 255}; });
  EXPECT_EQ(std::count(flat.begin(), flat.end(), dark_index), static_cast<long>(flat.size()));
  const std::vector<std::uint8_t> gradient = dither([](int x) {
    return Rgba{static_cast<std::uint8_t>(100 + x * 30 / 63), 100, 100, 255};
  });
  // Along a row, the two colors change places many times, not once.
  int changes = 0;
  for (std::size_t x = 1; x < 64; ++x) changes += gradient[32 * 64 + x] != gradient[32 * 64 + x - 1];
  EXPECT_GT(changes, 10);
}

// Every image of one to four pixels, each pixel one of four colors, in every
// shape it can have, reduced to 2 to 5 colors: each ends and keeps the
// promises. The colors sets hold near and equal channels, where box splits
// and k-means meet ties.
TEST(QuantizerTest, EveryTinyImageEnds) {
  const std::vector<std::vector<Rgba>> color_sets = {
      {{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}, {1, 0, 0, 255}},
      {{10, 10, 10, 255}, {11, 10, 10, 255}, {10, 11, 10, 255}, {10, 10, 11, 255}},
      {{200, 30, 90, 255}, {17, 240, 5, 255}, {128, 128, 128, 255}, {60, 61, 200, 255}},
      {{0, 0, 0, 255}, {2, 0, 0, 255}, {4, 0, 0, 255}, {255, 255, 255, 255}},
  };
  for (const std::vector<Rgba>& set : color_sets) {
    for (int pixels = 1; pixels <= 4; ++pixels) {
      int images = 1;
      for (int i = 0; i < pixels; ++i) images *= 4;
      for (int code = 0; code < images; ++code) {
        std::vector<Rgba> colors;
        for (int i = 0, rest = code; i < pixels; ++i, rest /= 4) {
          colors.push_back(set[static_cast<std::size_t>(rest % 4)]);
        }
        std::vector<std::pair<int, int>> shapes = {{pixels, 1}, {1, pixels}};
        if (pixels == 4) shapes.emplace_back(2, 2);
        for (const auto& [width, height] : shapes) {
          const Image image{width, height, colors};
          for (std::int32_t n = 2; n <= 5; ++n) {
            SCOPED_TRACE(::testing::Message() << "set " << &set - color_sets.data() << ", image "
                                              << code << " of " << pixels << " pixels, "
                                              << width << " x " << height << ", " << n << " colors");
            const std::optional<Reduction> reduction = Reduce(image, n);
            ASSERT_TRUE(reduction.has_value());
            ExpectPromises(image, n, *reduction);
          }
        }
      }
    }
  }
}

// --- Through xpmconv ---------------------------------------------------------------

// An RGBA PNG of `image`'s pixels (alpha as given).
void WriteRgba(const std::string& path, std::int32_t width, std::int32_t height,
               const std::vector<Rgba>& pixels) {
  std::vector<std::uint8_t> bytes;
  for (const Rgba c : pixels) bytes.insert(bytes.end(), {c.red, c.green, c.blue, c.alpha});
  WritePng(path, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
           PNG_FORMAT_RGBA, bytes);
}

// The shapes and kinds of image from-png --colors meets, with and without
// --dither: the saved file holds at most N colors, None among them for the
// transparent pixels and for those only, an image of few enough colors
// comes back exactly, and a second run writes the same file.
TEST(XpmconvColorsTest, ShapesAndTransparency) {
  struct Case {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::function<Rgba(int, int)> pixel;
    std::int32_t colors;
  };
  const auto holed = [](int x, int y) {
    return (x + y) % 3 == 0 ? Rgba{0, 0, 0, 0} : Gradient(x, y);
  };
  const Case cases[] = {
      {"OnePixel", 1, 1, [](int, int) { return Rgba{9, 8, 7, 255}; }, 2},
      {"OneRow", 200, 1, Gradient, 8},
      {"OneColumn", 1, 200, Gradient, 8},
      {"OneColor", 6, 5, [](int, int) { return Rgba{40, 50, 60, 255}; }, 2},
      {"TwoColors", 6, 5, [](int x, int) { return x < 3 ? Rgba{255, 0, 0, 255} : kNone; }, 2},
      {"AllTransparent", 6, 5, [](int, int) { return Rgba{5, 5, 5, 0}; }, 2},
      {"TransparentAndManyColors", 40, 40, holed, 16},
      {"TransparentAndManyColorsToTwo", 40, 40, holed, 2},
      {"ManyColors", 64, 64, Gradient, 256},
  };
  const std::string dir = TestDir();
  std::filesystem::create_directory(dir + "/again");
  for (const Case& c : cases) {
    for (const char* dither : {"", " --dither"}) {
      SCOPED_TRACE(std::string(c.name) + dither);
      std::vector<Rgba> truth;
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) truth.push_back(c.pixel(x, y));
      }
      WriteRgba(dir + "/in.png", c.width, c.height, truth);
      // The codec without told alpha: no palette color is the None color.
      const std::string options =
          "from-png --plain-codec -q --colors " + std::to_string(c.colors) + dither;
      const Outcome run = Xpmconv(dir, options + " in.png out.xpm");
      ASSERT_EQ(run.status, 0) << run.err;
      // A second run writes the same bytes (under the same name, which names
      // the array).
      ASSERT_EQ(Xpmconv(dir, options + " in.png again/out.xpm").status, 0);
      EXPECT_EQ(ReadFileBytes(dir + "/again/out.xpm"), ReadFileBytes(dir + "/out.xpm"));
      const std::unique_ptr<Quillon::Host::Bitmap> saved = LoadXpm(dir + "/out.xpm");
      ASSERT_NE(saved, nullptr);
      EXPECT_LE(saved->Palette().size(), static_cast<std::size_t>(c.colors));
      std::set<std::uint32_t> colors;
      for (const Rgba t : truth) {
        if (t.alpha >= 128) colors.insert(Packed(t));
      }
      const bool exact = colors.size() + 1 <= static_cast<std::size_t>(c.colors);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          const Rgba t = truth[static_cast<std::size_t>(y * c.width + x)];
          const Rgba got = PixelOf(*saved, x, y);
          if (t.alpha < 128) {
            ASSERT_EQ(got, kNone) << x << ", " << y;
          } else {
            ASSERT_NE(got, kNone) << x << ", " << y;
            if (exact) {
              ASSERT_EQ(Packed(got), Packed(t == kNone ? Rgba{178, 192, 221, 255} : t));
            }
          }
        }
      }
    }
  }
}

// Three-pixel images of three colors reduced to two, which once sent the
// median cut round for ever: 300 of them in one batch, which must end.
TEST(XpmconvColorsTest, ThreePixelImagesEnd) {
  const std::string dir = TestDir();
  std::filesystem::create_directory(dir + "/out");
  std::mt19937 random(27);
  std::string names;
  for (int i = 0; i < 300; ++i) {
    std::vector<Rgba> pixels;
    for (int p = 0; p < 3; ++p) {
      const auto v = static_cast<std::uint32_t>(random());
      pixels.push_back(Rgba{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                            static_cast<std::uint8_t>(v >> 16), 255});
    }
    const std::string name = "t" + std::to_string(i) + ".png";
    WriteRgba(dir + "/" + name, i % 2 ? 3 : 1, i % 2 ? 1 : 3, pixels);
    names += " " + name;
  }
  for (const char* options : {"--colors 2", "--colors 2 --dither"}) {
    SCOPED_TRACE(options);
    const Outcome run = Xpmconv(dir, std::string("from-png -q -j 4 ") + options + " -d out" + names,
                                "ulimit -t 60;");
    ASSERT_EQ(run.status, 0) << run.err;
    for (int i = 0; i < 300; ++i) {
      const std::unique_ptr<Quillon::Host::Bitmap> saved =
          LoadXpm(dir + "/out/t" + std::to_string(i) + ".xpm");
      ASSERT_NE(saved, nullptr) << i;
      EXPECT_EQ(saved->Palette().size(), 2u) << i;
    }
  }
}

}  // namespace
