// SPDX-License-Identifier: MIT
// to-png end to end: which pixels come out transparent for each kind of image
// and each transparency option, read back by ImageMagick (a peer, not
// xpmconv's own code); the color strings the options take; and the memory a
// large image costs, with its rows streamed into the PNG file.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "quillon-xpm/host/pixel_layout.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace Quillon::Host {
void PrintTo(const Rgba& p, std::ostream* out) {
  *out << "(" << int{p.red} << ", " << int{p.green} << ", " << int{p.blue} << ", " << int{p.alpha}
       << ")";
}
}  // namespace Quillon::Host

namespace {

namespace fs = std::filesystem;
using namespace Quillon::Testing;

using Pixel = Quillon::Host::Rgba;

// 3 x 1 of "None", red and None again; its green entry is given but unused.
const std::string kPalette = R"(/* XPM */
static char *p[] = {
"3 1 3 1",
"  c None",
". c #FF0000",
"g c #00FF00",
" . "
};
)";

// The None color written out as a color: the codec loads both alike.
const std::string kPaletteOfNoneColor = R"(/* XPM */
static char *p[] = {
"2 1 2 1",
"n c #B2C0DC",
"w c white",
"nw"
};
)";

// An ordinary XPM file of 300 colors and 3 x 1 pixels: a "None" line as
// `none` says, then red, #010203 and 298 colors no pixel has; the first
// pixel is "None" or red.
enum class NoneLine { kNone, kUnused, kUsed };
std::string Ordinary(NoneLine none) {
  std::string text = "/* XPM */\nstatic char *o[] = {\n\"3 1 300 2\",\n";
  text += none == NoneLine::kNone ? "\"~~ c #050505\",\n" : "\"~~ c None\",\n";
  text += "\"rr c red\",\n\"dd c #010203\",\n";
  for (int k = 0; k < 297; ++k) {
    text += "\"" + std::string{static_cast<char>('A' + k / 26), static_cast<char>('a' + k % 26)} +
            " c #0000" + "0123456789abcdef"[k % 16] + "0\",\n";
  }
  return text + (none == NoneLine::kUsed ? "\"~~rrdd\"\n};\n" : "\"rrrrdd\"\n};\n");
}

// The images of the table, drawn into `dir`: palette files, 16-, 24- and
// 32-bit files that the codec saves of PNG files, and ordinary files of more
// than 256 colors.
void DrawImages(const std::string& dir) {
  WriteFile(dir + "/ordinary.xpm", Ordinary(NoneLine::kNone));
  WriteFile(dir + "/unused-none.xpm", Ordinary(NoneLine::kUnused));
  WriteFile(dir + "/used-none.xpm", Ordinary(NoneLine::kUsed));
  WriteFile(dir + "/pal.xpm", kPalette);
  WriteFile(dir + "/none-color.xpm", kPaletteOfNoneColor);
  WritePng(dir + "/rgb.png", 3, 1, PNG_FORMAT_RGB, {178, 192, 220, 255, 0, 0, 1, 2, 3});
  WritePng(dir + "/rgba.png", 3, 1, PNG_FORMAT_RGBA,
           {178, 192, 220, 255, 255, 0, 0, 128, 1, 2, 3, 0});
  for (const char* args : {"--depth 16 rgb.png rgb16.xpm", "--depth 24 rgb.png rgb24.xpm",
                           "--depth 32 rgba.png rgba32.xpm"}) {
    ASSERT_EQ(Xpmconv(dir, std::string("from-png ") + args).status, 0) << args;
  }
}

// The PNG's pixels as ImageMagick reads them, 8-bit RGBA.
std::vector<Pixel> PeerPixels(const std::string& png) {
  const std::string raw = png + ".rgba";
  if (!RunQuietly("convert " + ShellQuote(png) + " -depth 8 RGBA:" + ShellQuote(raw))) {
    ADD_FAILURE() << "ImageMagick cannot read " << png;
    return {};
  }
  const std::string bytes = ReadFileBytes(raw);
  std::vector<Pixel> pixels;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    pixels.push_back({static_cast<std::uint8_t>(bytes[i]), static_cast<std::uint8_t>(bytes[i + 1]),
                      static_cast<std::uint8_t>(bytes[i + 2]),
                      static_cast<std::uint8_t>(bytes[i + 3])});
  }
  return pixels;
}

// The color type in a PNG file's IHDR (3 indexed, 2 RGB, 6 RGBA), and
// whether it has a tRNS chunk.
struct PngKind {
  int color_type = -1;
  bool trns = false;
  friend bool operator==(const PngKind&, const PngKind&) = default;
};

PngKind KindOf(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  if (bytes.size() < 33) return {};
  return {static_cast<unsigned char>(bytes[25]), bytes.find("tRNS") != std::string::npos};
}

constexpr Pixel kClear{178, 192, 220, 0};  // the None color, transparent
constexpr Pixel kNone{178, 192, 220, 255};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kDark{1, 2, 3, 255};
constexpr PngKind kIndexed{3, false};
constexpr PngKind kIndexedAlpha{3, true};
constexpr PngKind kRgb{2, false};
constexpr PngKind kRgbKey{2, true};
constexpr PngKind kRgba{6, false};

std::string Note(const std::string& file, const std::string& color) {
  return "xpmconv: " + file + ": note: no pixel is of the --transparent color '" + color + "'\n";
}

struct TransparencyCase {
  const char* name;
  std::string args;  // before IN OUT
  const char* in;
  PngKind kind;
  std::vector<Pixel> pixels;
  std::string err;
};

const TransparencyCase kTransparency[] = {
    // Palette images: the None entries are transparent unless --opaque.
    {"PaletteNoneByDefault", "", "pal.xpm", kIndexedAlpha, {kClear, kRed, kClear}, ""},
    {"PaletteOpaque", "--opaque", "pal.xpm", kIndexed, {kNone, kRed, kNone}, ""},
    {"PaletteNoneAndRed", "--transparent red", "pal.xpm", kIndexedAlpha,
     {kClear, {255, 0, 0, 0}, kClear}, ""},
    {"PaletteOpaqueButRed", "--opaque --transparent '#ff0000'", "pal.xpm", kIndexedAlpha,
     {kNone, {255, 0, 0, 0}, kNone}, ""},
    // The None color written out in hexadecimal is a color, told apart from
    // "None" by the codec's told alpha; without the codec's options it loads
    // as the None entry and is made transparent with it.
    {"PaletteNoneColorWrittenOut", "", "none-color.xpm", kIndexed,
     {{178, 192, 220, 255}, {255, 255, 255, 255}}, ""},
    {"PaletteNoneColorWrittenOutPlainCodec", "--plain-codec", "none-color.xpm", kIndexedAlpha,
     {kClear, {255, 255, 255, 255}}, ""},
    // An entry no pixel has counts as a color the image does not hold.
    {"PaletteEntryNoPixelHas", "--transparent '#00ff00'", "pal.xpm", kIndexedAlpha,
     {kClear, kRed, kClear}, Note("pal.xpm", "#00ff00")},
    {"PaletteOneNoticePerMissingColor", "--transparent blue --transparent red --transparent '#123'",
     "pal.xpm", kIndexedAlpha, {kClear, {255, 0, 0, 0}, kClear},
     Note("pal.xpm", "blue") + Note("pal.xpm", "#123")},
    // True color: never changed by default; one color in tRNS, more as alpha.
    {"TrueColorUnchanged", "", "rgb24.xpm", kRgb, {kNone, kRed, kDark}, ""},
    {"TrueColorOpaque", "--opaque", "rgb24.xpm", kRgb, {kNone, kRed, kDark}, ""},
    {"TrueColorOneColor", "--transparent '#B2C0DC'", "rgb24.xpm", kRgbKey,
     {kClear, kRed, kDark}, ""},
    {"TrueColorTwoColors", "--transparent=#b2c0dc --transparent red", "rgb24.xpm", kRgba,
     {kClear, {255, 0, 0, 0}, kDark}, ""},
    {"TrueColorMissingColor", "--transparent '#123456'", "rgb24.xpm", kRgbKey,
     {kNone, kRed, kDark}, Note("rgb24.xpm", "#123456")},
    // 16 bits hold (178, 192, 220) as (181, 195, 222), and match it so.
    {"SixteenBitsAtTheirPrecision", "--transparent '#b2c0dc'", "rgb16.xpm", kRgbKey,
     {{181, 195, 222, 0}, kRed, {0, 0, 0, 255}}, ""},
    {"ThirtyTwoBitsKeepTheirAlpha", "", "rgba32.xpm", kRgba,
     {kNone, {255, 0, 0, 128}, {1, 2, 3, 0}}, ""},
    {"ThirtyTwoBitsAndAColor", "--transparent '#b2c0dc'", "rgba32.xpm", kRgba,
     {kClear, {255, 0, 0, 128}, {1, 2, 3, 0}}, ""},
    // Ordinary files of more than 256 colors: RGB unless a pixel is "None",
    // whether the file has no "None" line or one that no pixel uses.
    {"OrdinaryWithoutNone", "", "ordinary.xpm", kRgb, {kRed, kRed, kDark}, ""},
    {"OrdinaryNoneUnused", "", "unused-none.xpm", kRgb, {kRed, kRed, kDark}, ""},
    {"OrdinaryNoneUsed", "", "used-none.xpm", kRgba, {kClear, kRed, kDark}, ""},
    {"OrdinaryOpaque", "--opaque", "used-none.xpm", kRgb, {kNone, kRed, kDark}, ""},
    {"OrdinaryOneColor", "--transparent red", "unused-none.xpm", kRgbKey,
     {{255, 0, 0, 0}, {255, 0, 0, 0}, kDark}, ""},
    {"OrdinaryNoneAndAColor", "--transparent red", "used-none.xpm", kRgba,
     {kClear, {255, 0, 0, 0}, kDark}, ""},
    {"OrdinaryTwoColors", "--transparent red --transparent '#010203'", "ordinary.xpm", kRgba,
     {{255, 0, 0, 0}, {255, 0, 0, 0}, {1, 2, 3, 0}}, ""},
    {"OrdinaryOpaqueTwoColors", "--opaque --transparent red --transparent '#050505'",
     "used-none.xpm", kRgba, {kNone, {255, 0, 0, 0}, kDark}, Note("used-none.xpm", "#050505")},
};

class ToPngTransparencyTest : public testing::TestWithParam<TransparencyCase> {};

TEST_P(ToPngTransparencyTest, PeerReadsTheTransparencyAsked) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick (convert) not installed";
  const TransparencyCase& c = GetParam();
  const std::string dir = TestDir();
  DrawImages(dir);
  const Outcome outcome = Xpmconv(dir, "to-png " + c.args + " " + c.in + " out.png");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(KindOf(dir + "/out.png"), c.kind);
  const std::vector<Pixel> pixels = PeerPixels(dir + "/out.png");
  ASSERT_EQ(pixels.size(), c.pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    EXPECT_EQ(pixels[i], c.pixels[i]) << "pixel " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, ToPngTransparencyTest, testing::ValuesIn(kTransparency),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Color strings ------------------------------------------------------------

struct ColorCase {
  const char* name;
  std::string color;  // as given to the option
  Pixel value;        // what it is read as; kRefused: a usage error
};

constexpr Pixel kRefused{0, 0, 0, 0};

const ColorCase kColors[] = {
    {"Name", "red", {255, 0, 0, 255}},
    {"NameInAnyCaseWithSpaces", "Light goldenRod", {238, 221, 130, 255}},
    {"GreySpelling", "grey50", {127, 127, 127, 255}},
    {"ShortHexTakesTheHighHalf", "#fff", {240, 240, 240, 255}},
    {"SixDigits", "#B2c0dC", {178, 192, 220, 255}},
    {"TwelveDigitsTakeTheHighBytes", "#123456789abc", {0x12, 0x56, 0x9a, 255}},
    {"HexWithoutHash", "b2c0dc", kRefused},
    {"FiveDigits", "#12345", kRefused},
    {"NotAHexDigit", "#12345g", kRefused},
    {"HashAlone", "#", kRefused},
    {"UnknownName", "nosuchcolor", kRefused},
    {"Empty", "", kRefused},
};

class ColorOptionTest : public testing::TestWithParam<ColorCase> {};

// A 24-bit pixel of the color read: --transparent makes it transparent.
TEST_P(ColorOptionTest, TransparentTakesWhatTheColorParserReads) {
  const ColorCase& c = GetParam();
  const std::string dir = TestDir();
  WritePng(dir + "/one.png", 1, 1, PNG_FORMAT_RGB, {c.value.red, c.value.green, c.value.blue});
  ASSERT_EQ(Xpmconv(dir, "from-png --depth 24 one.png one.xpm").status, 0);
  const Outcome outcome =
      Xpmconv(dir, "to-png --transparent " + ShellQuote(c.color) + " one.xpm out.png");
  if (c.value.alpha == 0) {
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "xpmconv: --transparent takes a color name, #RGB, #RRGGBB or "
                           "#RRRRGGGGBBBB, not '" + c.color + "' (see xpmconv --help)\n");
    EXPECT_FALSE(fs::exists(dir + "/out.png"));
    return;
  }
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "") << "the pixel is not of the color read";
  const Png png = ReadPng(dir + "/out.png", PNG_FORMAT_RGBA);
  ASSERT_EQ(png.pixels.size(), 4u);
  EXPECT_EQ(png.pixels[3], 0);
}

// --background reads colors through the same parser.
TEST_P(ColorOptionTest, BackgroundTakesTheSame) {
  const ColorCase& c = GetParam();
  const std::string dir = TestDir();
  WritePng(dir + "/clear.png", 1, 1, PNG_FORMAT_RGBA, {0, 0, 0, 0});
  const Outcome outcome =
      Xpmconv(dir, "from-png --background " + ShellQuote(c.color) + " clear.png out.xpm");
  if (c.value.alpha == 0) {
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "xpmconv: --background takes a color name, #RGB, #RRGGBB or "
                           "#RRRRGGGGBBBB, not '" + c.color + "' (see xpmconv --help)\n");
    return;
  }
  EXPECT_EQ(outcome.status, 0) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Colors, ColorOptionTest, testing::ValuesIn(kColors),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Writes that fail -----------------------------------------------------------

// 3000 x 3000 of 200 colors in noise: 9 MB of image data, beyond what is kept
// whole, so that the PNG is written while the rows come.
TEST(ToPngWriteTest, FailedWriteWhileRowsComeEndsTheLoad) {
  const std::string dir = TestDir();
  constexpr int kSide = 3000;
  std::string text = "/* XPM */\nstatic char *n[] = {\n\"3000 3000 200 2\",\n";
  for (int i = 0; i < 200; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "\"%c%c c #%06x\",\n", 'A' + i / 26, 'a' + i % 26,
                  static_cast<unsigned>(i * 83621) & 0xFFFFFFu);
    text += line;
  }
  const std::vector<std::uint8_t> noise = Noise(std::size_t{kSide} * kSide);
  for (int y = 0; y < kSide; ++y) {
    text += '"';
    for (int x = 0; x < kSide; ++x) {
      const int i = noise[static_cast<std::size_t>(y) * kSide + static_cast<std::size_t>(x)] % 200;
      text += {static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26)};
    }
    text += "\",\n";
  }
  WriteFile(dir + "/noise.xpm", text + "};\n");
  // Files may grow to 1 MiB; the PNG needs several.
  const Outcome outcome = Xpmconv(dir, "to-png noise.xpm out.png", "trap '' XFSZ; ulimit -f 2048;");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "xpmconv: out.png: cannot write: File too large\n");
  EXPECT_FALSE(fs::exists(dir + "/out.png"));
}

// --- Memory -------------------------------------------------------------------

constexpr long kMemoryGoalKib = 32 * 1024;

// A sanitizer's own memory (shadow memory, freed blocks held back) says
// nothing of xpmconv's: its builds check the output but not the memory.
constexpr std::int32_t kLargeSide = 8192;

// Peak memory is measured for xpmconv alone only while this test process
// stays small: a child started with posix_spawn counts the memory its parent
// ever used as its own. The large inputs are therefore written piece by
// piece, made in a forked child, or piped from another program.

// Writes 8192 x 8192 of four colors in 64-pixel squares, 64 MiB of pixel
// codes, a row at a time.
void WriteLargeXpm(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "/* XPM */\nstatic char *large[] = {\n\"8192 8192 4 1\",\n"
      << "\"  c None\",\n\". c #FF0000\",\n\"x c blue\",\n\"o c #00FF00\",\n";
  std::string row(kLargeSide, ' ');
  for (std::int32_t y = 0; y < kLargeSide; ++y) {
    for (std::int32_t x = 0; x < kLargeSide; ++x) {
      row[static_cast<std::size_t>(x)] = " .xo"[(x / 64 + y / 64) % 4];
    }
    out << '"' << row << "\",\n";
  }
  out << "};\n";
  ASSERT_TRUE(out.good());
}

// Runs `work` in a forked child, whose memory is its own; whether it
// succeeded.
template <typename Work>
bool InChild(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    work();
    ::_exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// `path` through a pipe from cat; read_end() is for the child.
class PipeFeed {
 public:
  explicit PipeFeed(const std::string& path)
      : pipe_(::popen(("exec cat " + ShellQuote(path)).c_str(), "r")) {
    EXPECT_NE(pipe_, nullptr);
  }
  PipeFeed(const PipeFeed&) = delete;
  PipeFeed& operator=(const PipeFeed&) = delete;
  ~PipeFeed() {
    if (pipe_ != nullptr) ::pclose(pipe_);
  }
  [[nodiscard]] int read_end() const { return pipe_ != nullptr ? ::fileno(pipe_) : -1; }

 private:
  std::FILE* pipe_;
};

TEST(ToPngMemoryTest, LargeImageThroughAFileAndAPipeStaysSmall) {
  const std::string dir = TestDir();
  WriteLargeXpm(dir + "/large.xpm");
  long file_kib = 0;
  {
    SpawnedXpmconv run(dir, {"to-png", "large.xpm", "file.png"});
    const SpawnedXpmconv::Ending ending = run.Wait(kSanitized ? 0 : 4 * kMemoryGoalKib);
    ASSERT_EQ(ending.status, 0) << ending.err;
    file_kib = ending.max_rss_kib;
  }
  long pipe_kib = 0;
  {
    const PipeFeed feed(dir + "/large.xpm");
    SpawnedXpmconv run(dir, {"to-png", "-", "pipe.png"}, "", feed.read_end());
    const SpawnedXpmconv::Ending ending = run.Wait(kSanitized ? 0 : 4 * kMemoryGoalKib);
    ASSERT_EQ(ending.status, 0) << ending.err;
    pipe_kib = ending.max_rss_kib;
  }
  if (!kSanitized) {
    EXPECT_LT(file_kib, kMemoryGoalKib) << "peak resident memory in KiB, through a file";
    EXPECT_LT(pipe_kib, kMemoryGoalKib) << "peak resident memory in KiB, through a pipe";
  }
  EXPECT_TRUE(ReadFileBytes(dir + "/pipe.png") == ReadFileBytes(dir + "/file.png"));

  // The pixels, read back by libpng: the palette's None entry is transparent.
  const Png png = ReadPng(dir + "/file.png", PNG_FORMAT_RGBA_COLORMAP);
  ASSERT_EQ(png.width, static_cast<png_uint_32>(kLargeSide));
  ASSERT_EQ(png.height, static_cast<png_uint_32>(kLargeSide));
  const std::vector<Pixel> expected = {{178, 192, 220, 0}, {255, 0, 0, 255}, {0, 0, 255, 255},
                                       {0, 255, 0, 255}};
  std::size_t wrong = 0;
  for (std::int32_t y = 0; y < kLargeSide; ++y) {
    for (std::int32_t x = 0; x < kLargeSide; ++x) {
      const std::uint8_t index =
          png.pixels[static_cast<std::size_t>(y) * kLargeSide + static_cast<std::size_t>(x)];
      const std::uint8_t* entry = png.colormap.data() + 4 * std::size_t{index};
      const Pixel& want = expected[static_cast<std::size_t>((x / 64 + y / 64) % 4)];
      if (Pixel{entry[0], entry[1], entry[2], entry[3]} != want) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u) << "pixels of another color";
}

// An ordinary file whose "None" line no pixel uses, or only the last pixel,
// holds more rows than to-png keeps while it does not know the PNG's color
// type (4 MiB of 1100 pixels at 4 bytes: 953 of its 1000 rows): a file is
// read a first time to find out, a pipe becomes RGBA. Either way the pixels
// are exact and memory stays small.
struct HeldCase {
  const char* name;
  bool none_used;  // by the last pixel
  bool pipe;
  int color_type;  // in the PNG's IHDR
};

constexpr std::int32_t kHeldWidth = 1100;
constexpr std::int32_t kHeldHeight = 1000;

// 300 colors (and a "None" line) of two characters; pixel (x, y) of color
// (x + 3y) % 300.
Pixel HeldPixel(std::int32_t x, std::int32_t y) {
  const auto k = static_cast<std::uint32_t>(x + 3 * y) % 300;
  return {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8), 7, 255};
}

std::string HeldCode(std::uint32_t k) {
  return {static_cast<char>('A' + k / 26), static_cast<char>('a' + k % 26)};
}

class ToPngHeldRowsTest : public testing::TestWithParam<HeldCase> {};

TEST_P(ToPngHeldRowsTest, ColorTypeFromEveryRow) {
  const HeldCase& c = GetParam();
  const std::string dir = TestDir();
  std::string text = "/* XPM */\nstatic char *h[] = {\n\"" + std::to_string(kHeldWidth) + " " +
                     std::to_string(kHeldHeight) + " 301 2\",\n\"~~ c None\",\n";
  char hex[8];
  for (std::uint32_t k = 0; k < 300; ++k) {
    const Pixel p = HeldPixel(static_cast<std::int32_t>(k), 0);
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", p.red, p.green, p.blue);
    text += "\"" + HeldCode(k) + " c #" + hex + "\",\n";
  }
  for (std::int32_t y = 0; y < kHeldHeight; ++y) {
    text += '"';
    for (std::int32_t x = 0; x < kHeldWidth; ++x) {
      const bool none = c.none_used && x == kHeldWidth - 1 && y == kHeldHeight - 1;
      text += none ? std::string("~~") : HeldCode(static_cast<std::uint32_t>(x + 3 * y) % 300);
    }
    text += y + 1 < kHeldHeight ? "\",\n" : "\"\n};\n";
  }
  WriteFile(dir + "/held.xpm", text);
  std::optional<PipeFeed> feed;
  if (c.pipe) feed.emplace(dir + "/held.xpm");
  SpawnedXpmconv run(dir, {"to-png", c.pipe ? "-" : "held.xpm", "out.png"}, "",
                     feed ? feed->read_end() : -1);
  const SpawnedXpmconv::Ending ending = run.Wait(kSanitized ? 0 : 4 * kMemoryGoalKib);
  ASSERT_EQ(ending.status, 0) << ending.err;
  if (!kSanitized) {
    EXPECT_LT(ending.max_rss_kib, kMemoryGoalKib) << "peak resident memory in KiB";
  }
  EXPECT_EQ(KindOf(dir + "/out.png").color_type, c.color_type);
  const Png png = ReadPng(dir + "/out.png", PNG_FORMAT_RGBA);
  ASSERT_EQ(png.pixels.size(), std::size_t{4} * kHeldWidth * kHeldHeight);
  std::size_t wrong = 0;
  for (std::int32_t y = 0; y < kHeldHeight; ++y) {
    for (std::int32_t x = 0; x < kHeldWidth; ++x) {
      const std::uint8_t* got =
          png.pixels.data() + 4 * static_cast<std::size_t>(y * kHeldWidth + x);
      const bool none = c.none_used && x == kHeldWidth - 1 && y == kHeldHeight - 1;
      const Pixel want = none ? kClear : HeldPixel(x, y);
      if (Pixel{got[0], got[1], got[2], got[3]} != want) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u) << "pixels of another color";
}

const HeldCase kHeld[] = {
    {"UnusedNoneFromAFileIsRgb", false, false, 2},
    {"UnusedNoneThroughAPipeIsRgba", false, true, 6},
    {"NoneInTheLastRowFromAFile", true, false, 6},
    {"NoneInTheLastRowThroughAPipe", true, true, 6},
};
INSTANTIATE_TEST_SUITE_P(Files, ToPngHeldRowsTest, testing::ValuesIn(kHeld),
                         [](const auto& info) { return std::string(info.param.name); });

// The largest image data kept whole before it is compressed (the kept data
// and the compressed copy together), and one row more, which is compressed
// in pieces side by side as the rows come: noise, which does not compress
// (libdeflate's stored blocks), and smooth color with a little noise, whose
// pieces hold several blocks each; libpng, ImageMagick and Pillow read the
// pixels back.
struct LargeRgbCase {
  const char* name;
  png_uint_32 height;
  bool smooth;
};

// `bytes` of RGB rows 2048 pixels wide: noise, or gradients with noise in
// the low bits.
std::vector<std::uint8_t> LargeRgb(std::size_t bytes, bool smooth) {
  std::vector<std::uint8_t> pixels = Noise(bytes);
  if (!smooth) return pixels;
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::size_t pixel = i / 3;
    const std::size_t x = pixel % 2048;
    const std::size_t y = pixel / 2048;
    const std::size_t ramp = i % 3 == 0 ? x / 8 : i % 3 == 1 ? y / 6 : (x + y) / 16;
    pixels[i] = static_cast<std::uint8_t>((ramp & 0xFC) | (pixels[i] & 3));
  }
  return pixels;
}

class ToPngLargeRgbTest : public testing::TestWithParam<LargeRgbCase> {};

TEST_P(ToPngLargeRgbTest, StaysSmallAndExact) {
  const std::string dir = TestDir();
  constexpr png_uint_32 kWidth = 2048;
  const LargeRgbCase& c = GetParam();
  const std::size_t bytes = std::size_t{kWidth} * c.height * 3;
  ASSERT_TRUE(InChild([&] {
    WritePng(dir + "/in.png", kWidth, c.height, PNG_FORMAT_RGB, LargeRgb(bytes, c.smooth));
  }));
  ASSERT_EQ(Xpmconv(dir, "from-png --depth 24 in.png in.xpm").status, 0);
  SpawnedXpmconv run(dir, {"to-png", "in.xpm", "out.png"});
  const SpawnedXpmconv::Ending ending = run.Wait(kSanitized ? 0 : 4 * kMemoryGoalKib);
  ASSERT_EQ(ending.status, 0) << ending.err;
  if (!kSanitized) {
    EXPECT_LT(ending.max_rss_kib, kMemoryGoalKib) << "peak resident memory in KiB";
  }
  const std::vector<std::uint8_t> expected = LargeRgb(bytes, c.smooth);
  const Png png = ReadPng(dir + "/out.png", PNG_FORMAT_RGB);
  EXPECT_TRUE(png.pixels == expected) << "the pixels differ";
  // The peers read the same pixels, from either way of compressing them.
  const std::string pixels(expected.begin(), expected.end());
  if (HaveTool("convert")) {
    ASSERT_EQ(RunShell("cd '" + dir + "' && convert out.png rgb:magick.rgb"), 0);
    EXPECT_TRUE(ReadFileBytes(dir + "/magick.rgb") == pixels) << "ImageMagick reads other pixels";
  }
  // Debian's Pillow, for Debian's Python.
  if (RunQuietly("/usr/bin/python3 -c 'import PIL'")) {
    ASSERT_EQ(RunShell("cd '" + dir +
                       "' && /usr/bin/python3 -c 'from PIL import Image; open(\"pillow.rgb\", \"wb\")"
                       ".write(Image.open(\"out.png\").tobytes())'"),
              0);
    EXPECT_TRUE(ReadFileBytes(dir + "/pillow.rgb") == pixels) << "Pillow reads other pixels";
  }
}

// (1 + 3 x 2048) x 1365 bytes: just under 8 MiB.
const LargeRgbCase kLargeRgb[] = {
    {"NoiseKeptWhole", 1365, false},
    {"NoiseInPieces", 1366, false},
    {"SmoothInPieces", 1800, true},
};
INSTANTIATE_TEST_SUITE_P(Images, ToPngLargeRgbTest, testing::ValuesIn(kLargeRgb),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
