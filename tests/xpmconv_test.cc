// SPDX-License-Identifier: MIT
// The command-line host, run as a program: its exit statuses and messages,
// the PNG files it writes (read back with libpng), the XPM files it saves
// (loaded back through the codec), and that a failure leaves no output.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/pixel_layout.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace {

namespace fs = std::filesystem;
using Quillon::Host::Bitmap;
using Quillon::Host::Rgba;
using Quillon::Kernel::RgbQuad;
using namespace Quillon::Testing;

// The third row ends after two pixels.
const std::string kTruncated = R"(/* XPM */
static char *t[] = {
"4 3 2 1",
"a c #000000",
"b c #FFFFFF",
"abab",
"baba",
"ab)";

// Compares shape first, pixels second: the ASSERTs on depth and size must pass before the loops,
// since both bitmaps are then read with a's row count. Each bitmap supplies its own RowBytes(), so
// a difference in row length fails as well. An ASSERT that fails returns from this helper only;
// the calling test goes on.
void ExpectSameBitmap(const Bitmap& a, const Bitmap& b) {
  ASSERT_EQ(a.BitsPerPixel, b.BitsPerPixel);
  ASSERT_EQ(a.Width, b.Width);
  ASSERT_EQ(a.Height, b.Height);
  for (std::int32_t y = 0; y < a.Height; ++y) {
    EXPECT_EQ(std::vector<std::uint8_t>(a.Row(y), a.Row(y) + a.RowBytes()),
              std::vector<std::uint8_t>(b.Row(y), b.Row(y) + b.RowBytes()))
        << "row " << y;
  }
  // The sizes must agree before the loop, which indexes both palettes by a's count. Only the three
  // colors are compared, not the fourth member of an entry. Bitmaps without a palette pass with
  // zero turns of the loop.
  ASSERT_EQ(a.Palette().size(), b.Palette().size());
  for (std::size_t i = 0; i < a.Palette().size(); ++i) {
    EXPECT_EQ(a.Palette()[i].rgbRed, b.Palette()[i].rgbRed);
    EXPECT_EQ(a.Palette()[i].rgbGreen, b.Palette()[i].rgbGreen);
    EXPECT_EQ(a.Palette()[i].rgbBlue, b.Palette()[i].rgbBlue);
  }
}

// --- Exit statuses and messages -----------------------------------------------

struct CommandCase {
  // Becomes the last part of the gtest name, so it must be unique in the table and made of
  // letters, digits or underscores only.
  const char* name;
  // Shell text, not a split argument list: a color such as '#ffffff' needs its quotes, or the
  // shell would take the rest of the line for a comment.
  const char* args;
  // In the rows below, 0 is success, 1 means that some file could not be handled, and 2 is a usage
  // error.
  int status;
  const char* out;  // standard output, exactly
  const char* err;  // standard error, exactly
};

// Messages are compared to the last byte, so a changed wording has to be changed here too. Rows
// that mix good and bad files show that info and check go on after a failure and still end with 1.
// The check command reports a bad file on standard output, the other commands on standard error.
// Rows in messages count from 0: kTruncated breaks off in its third row, hence "row 2 of 3".
const CommandCase kCommands[] = {
    {"Info", "info a.xpm", 0,
     "a.xpm: 4 x 3, 2 colors, 1 char per pixel, 8 bits per pixel, palette, SizeMem 12\n", ""},
    {"InfoJson", "info --json a.xpm bad.xpm", 1,
     "{\"file\": \"a.xpm\", \"result\": 1, \"fileinfo\": {\"Format\": 109, \"Width\": 4, "
     "\"Height\": 3, \"BitsPerPixel\": 8, \"Order\": 0, \"ViewPerspective\": 1, \"SizeMem\": "
     "12}, \"values\": {\"colors\": 2, \"chars_per_pixel\": 1}}\n{\"file\": \"bad.xpm\", "
     "\"result\": -9}\n",
     "xpmconv: bad.xpm: not an XPM file: ErrorFileFormat (-9)\n"},
    {"InfoMissingFile", "info missing.xpm a.xpm", 1,
     "a.xpm: 4 x 3, 2 colors, 1 char per pixel, 8 bits per pixel, palette, SizeMem 12\n",
     "xpmconv: missing.xpm: No such file or directory\n"},
    {"Check", "check a.xpm t.xpm missing.xpm", 1,
     "a.xpm: ok\nt.xpm: cannot load: the data ends in row 2 of 3\nmissing.xpm: No such file "
     "or directory\n",
     ""},
    {"CheckAllGood", "check a.xpm a.xpm", 0, "a.xpm: ok\na.xpm: ok\n", ""},
    {"ToPngFailedLoad", "to-png t.xpm t.png", 1, "",
     "xpmconv: t.xpm: cannot load: the data ends in row 2 of 3\n"},
    {"ToPngNotXpm", "to-png bad.xpm bad.png", 1, "",
     "xpmconv: bad.xpm: not an XPM file: ErrorFileFormat (-9)\n"},
    {"FromPngNotPng", "from-png bad.xpm out.xpm", 1, "",
     "xpmconv: bad.xpm: not a PNG file\n"},
    {"FromPngMissing", "from-png missing.png out.xpm", 1, "",
     "xpmconv: missing.png: No such file or directory\n"},
    {"NoCommand", "", 2, "", "xpmconv: no command given (see xpmconv --help)\n"},
    {"UnknownCommand", "convert a.xpm", 2, "",
     "xpmconv: unknown command 'convert' (see xpmconv --help)\n"},
    {"MissingOutput", "to-png a.xpm", 2, "",
     "xpmconv: to-png takes an input and an output file, or -d DIR and inputs (see xpmconv "
     "--help)\n"},
    {"BadDepth", "from-png --depth 12 a.png a2.xpm", 2, "",
     "xpmconv: --depth takes 8, 16, 24 or 32, not '12' (see xpmconv --help)\n"},
    {"OptionOfOtherCommand", "check --json a.xpm", 2, "",
     "xpmconv: unknown option '--json' for check (see xpmconv --help)\n"},
    {"DumpTwoFiles", "dump a.xpm a.xpm", 2, "",
     "xpmconv: dump takes one FILE (see xpmconv --help)\n"},
    {"Version", "--version", 0, "xpmconv " XPMCONV_VERSION "\n", ""},
    // Saying what happened.
    // The codec without options reads every file of more than 256 colors in
    // the byte-coded form (xpmconv_full_color_test.cc has the options).
    {"ThreeHundredColors", "to-png --plain-codec c300.xpm c.png", 1, "",
     "xpmconv: c300.xpm: cannot load: 300 colors; ordinary XPM files with more than 256 colors "
     "are not supported\n"},
    {"CheckOfThreeHundredColors", "check --plain-codec c300.xpm", 1,
     "c300.xpm: cannot load: 300 colors; ordinary XPM files with more than 256 colors are not "
     "supported\n",
     ""},
    {"CheckAsksForInformationFirst", "check nocomment.xpm a.xpm", 1,
     "nocomment.xpm: not an XPM file: ErrorFileFormat (-9)\na.xpm: ok\n", ""},
    // An XPM file whose values no load could take is no "not an XPM file".
    {"InfoOfUnusableValues", "info huge.xpm zero.xpm", 1, "",
     "xpmconv: huge.xpm: unusable values string \"32767 32767 4294967295 2\": ErrorFileFormat "
     "(-9)\nxpmconv: zero.xpm: unusable values string \"0 0 1 1\\x09\\xe9\": ErrorFileFormat "
     "(-9)\n"},
    {"ToPngOfUnusableValues", "to-png huge.xpm huge.png", 1, "",
     "xpmconv: huge.xpm: unusable values string \"32767 32767 4294967295 2\": ErrorFileFormat "
     "(-9)\n"},
    // Options anywhere, "--", both forms of a value.
    {"OptionAfterTheFiles", "info a.xpm --json", 0,
     "{\"file\": \"a.xpm\", \"result\": 1, \"fileinfo\": {\"Format\": 109, \"Width\": 4, "
     "\"Height\": 3, \"BitsPerPixel\": 8, \"Order\": 0, \"ViewPerspective\": 1, \"SizeMem\": "
     "12}, \"values\": {\"colors\": 2, \"chars_per_pixel\": 1}}\n",
     ""},
    {"DoubleDashEndsOptions", "info -- --json", 1, "",
     "xpmconv: --json: No such file or directory\n"},
    {"DepthWithEquals", "from-png --depth=8 a.png a8.xpm", 0, "", ""},
    {"DepthAfterTheFiles", "from-png a.png a8.xpm --depth 8", 0, "", ""},
    {"EmptyDepth", "from-png --depth= a.png a8.xpm", 2, "",
     "xpmconv: --depth takes 8, 16, 24 or 32, not '' (see xpmconv --help)\n"},
    {"DepthWithoutValue", "from-png a.png a8.xpm --depth", 2, "",
     "xpmconv: --depth needs a value (see xpmconv --help)\n"},
    {"BadDepthAfterGoodOne", "from-png --depth 8 --depth 12 a.png a8.xpm", 2, "",
     "xpmconv: --depth takes 8, 16, 24 or 32, not '12' (see xpmconv --help)\n"},
    {"FlagWithValue", "info --json=yes a.xpm", 2, "",
     "xpmconv: --json takes no value (see xpmconv --help)\n"},
    {"ColorUnknown", "to-png --transparent reddish a.xpm a.png", 2, "",
     "xpmconv: --transparent takes a color name, #RGB, #RRGGBB or #RRRRGGGGBBBB, not 'reddish' "
     "(see xpmconv --help)\n"},
    {"ColorOfOtherCommand", "to-png --background '#ffffff' a.xpm a.png", 2, "",
     "xpmconv: unknown option '--background' for to-png (see xpmconv --help)\n"},
    {"ShortOption", "check -x a.xpm", 2, "",
     "xpmconv: unknown option '-x' for check (see xpmconv --help)\n"},
};

class XpmconvCommandTest : public testing::TestWithParam<CommandCase> {};

// Every case gets the same set of input files, whether its command names them or not, so a row of
// the table can use any of them without setup of its own.
TEST_P(XpmconvCommandTest, StatusAndMessages) {
  const CommandCase& c = GetParam();
  const std::string dir = TestDir();
  WriteFile(dir + "/a.xpm", kTwoColors);
  WriteFile(dir + "/t.xpm", kTruncated);
  // A plain PPM image, which is neither XPM nor PNG, so that info, to-png and from-png can all
  // refuse the same file.
  WriteFile(dir + "/bad.xpm", "P3\n1 1\n255\n0 0 0\n");
  // Drops the first line and keeps the rest unchanged. This relies on kTwoColors holding a
  // newline: without one, npos + 1 would wrap to 0 and the whole text would be written.
  WriteFile(dir + "/nocomment.xpm", kTwoColors.substr(kTwoColors.find('\n') + 1));
  WritePng(dir + "/a.png", 2, 1, PNG_FORMAT_RGB, {255, 0, 0, 0, 0, 255});
  // XPM files whose values no load could take.
  WriteFile(dir + "/huge.xpm", "/* XPM */\nstatic char *h[] = {\n\"32767 32767 4294967295 2\"};\n");
  // The quoted word inside the comment must not be taken for the values string. The tab and the
  // byte 0xE9 are there for the message, which has to show them escaped as \x09 and \xe9.
  WriteFile(dir + "/zero.xpm", "/*xpm*/ /* a \"comment\" */ \"0 0 1 1\t\xe9\"");
  // An ordinary file of 300 colors with two characters a pixel.
  std::string colors = "/* XPM */\nstatic char *c[] = {\n\"2 1 300 2\",\n";
  // The two characters are the quotient and the remainder of i by 26, so no code repeats: 0 gives
  // "Aa", 25 "Az", 26 "Ba" and 299 "Ln". All entries are black, because the number of entries is
  // what matters and not the number of different colors.
  for (int i = 0; i < 300; ++i) {
    colors += "\"" + std::string{static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26)} +
              " c #000000\",\n";
  }
  // One row of two pixels at two characters each, which agrees with the values "2 1 300 2"; the
  // file is well formed apart from nothing but its color count being high.
  WriteFile(dir + "/c300.xpm", colors + "\"AaAb\"\n};\n");
  // Taken after the inputs are written and before the run, so that any name added later comes from
  // the command.
  const std::vector<std::string> before = Listing(dir);
  const Outcome outcome = Xpmconv(dir, c.args);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
  // Successful commands are left out because some of them, such as the from-png rows, do create a
  // file.
  if (c.status != 0) {
    EXPECT_EQ(Listing(dir), before) << "a failed command left a file behind";
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, XpmconvCommandTest, testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XpmconvTest, HelpDescribesEveryCommand) {
  const Outcome outcome = Xpmconv(TestDir(), "--help");
  EXPECT_EQ(outcome.status, 0);
  // help2man takes a first line "Usage: ..." for the manual page's synopsis,
  // and keeps it out of the description.
  EXPECT_TRUE(outcome.out.starts_with("Usage: xpmconv COMMAND ")) << outcome.out;
  // Only looks for each piece somewhere in the text, so the help may be reordered or reworded
  // around them.
  for (const char* command : {"info [--json]", "to-png", "from-png [--depth", "check", "dump"}) {
    EXPECT_NE(outcome.out.find(command), std::string::npos) << command;
  }
}

// --- to-png and from-png ------------------------------------------------------

// A 5 x 3 bitmap (rows of an odd width, so the host pads them) at `bits`.
std::unique_ptr<Bitmap> Pattern(std::int32_t bits) {
  auto bitmap = std::make_unique<Bitmap>();
  // EXPECT and not ASSERT here and below: gtest's ASSERT macros return without a value, which does
  // not compile in a function that returns one.
  EXPECT_TRUE(bitmap->Allocate(bits, 5, 3));
  // The depth test expects these numbers back in the PNG as red, green, blue in this order, so the
  // first member of an entry is red.
  const RgbQuad palette[3] = {{10, 20, 30, 0}, {200, 100, 0, 0}, {255, 255, 255, 0}};
  if (bits == 8) {
    EXPECT_TRUE(bitmap->SetPalette(palette));
  }
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 5; ++x) {
      if (bits == 8) {
        // Each row starts one index further on: 0 1 2 0 1, then 1 2 0 1 2, then 2 0 1 2 0. Rows
        // that were swapped or repeated would therefore show.
        bitmap->Row(y)[x] = static_cast<std::uint8_t>((x + y) % 3);
        continue;
      }
      // The factors keep every channel within a byte for x up to 4 and y up to 2. The last pixel
      // is (240, 240, 55), with alpha 255 - 160 = 95 at 32 bits and 255 at the other depths.
      const Rgba c{static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(y * 120),
                   static_cast<std::uint8_t>(255 - x * 50),
                   static_cast<std::uint8_t>(bits == 32 ? 255 - 40 * x : 255)};
      Quillon::Host::WriteTrueColor(bitmap->Row(y), x, bits, c);
    }
  }
  return bitmap;
}

class XpmconvDepthTest : public testing::TestWithParam<std::int32_t> {};

// XPM to PNG to XPM at each depth: the PNG holds the loaded pixels (for 8
// bits, the loaded palette and indices themselves), and from-png with the
// same depth gives back the same bitmap.
TEST_P(XpmconvDepthTest, PngHoldsTheLoadedPixelsAndComesBack) {
  const std::int32_t bits = GetParam();
  const std::string dir = TestDir();
  const std::unique_ptr<Bitmap> source = Pattern(bits);
  ASSERT_EQ(SaveFile(dir + "/in.xpm", *source), 1);
  // The loaded bitmap is the reference for the rest of the test, not the pattern's own numbers,
  // since 16 bits a pixel cannot hold all of them exactly.
  const std::unique_ptr<Bitmap> loaded = LoadXpm(dir + "/in.xpm");
  ASSERT_NE(loaded, nullptr);

  ASSERT_EQ(Xpmconv(dir, "to-png in.xpm out.png").status, 0);
  // Asking libpng for RGBA lets one loop check every depth, whatever color type the file has;
  // indexed_file tells separately whether it is a palette image.
  const Png rgba = ReadPng(dir + "/out.png", PNG_FORMAT_RGBA);
  ASSERT_EQ(rgba.width, 5u);
  ASSERT_EQ(rgba.height, 3u);
  EXPECT_EQ(rgba.indexed_file, bits == 8);
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 5; ++x) {
      // Four bytes a pixel and no padding between rows: pixel (4, 2) starts at 4 * (2 * 5 + 4) =
      // 56.
      const std::uint8_t* p = &rgba.pixels[4 * static_cast<std::size_t>(y * 5 + x)];
      EXPECT_EQ((Rgba{p[0], p[1], p[2], p[3]}), PixelOf(*loaded, x, y)) << x << "," << y;
    }
  }
  // The RGBA check above would also pass for a palette in another order with its indices changed
  // to match. This one would not.
  if (bits == 8) {
    const Png indexed = ReadPng(dir + "/out.png", PNG_FORMAT_RGB_COLORMAP);
    EXPECT_EQ(indexed.colormap,
              (std::vector<std::uint8_t>{10, 20, 30, 200, 100, 0, 255, 255, 255}));
    for (std::int32_t y = 0; y < 3; ++y) {
      // The PNG rows are read back 5 bytes apart, while the bitmap's rows are padded, so only the
      // first 5 bytes of each are compared.
      EXPECT_EQ(std::vector<std::uint8_t>(indexed.pixels.begin() + 5 * y,
                                          indexed.pixels.begin() + 5 * y + 5),
                std::vector<std::uint8_t>(loaded->Row(y), loaded->Row(y) + 5));
    }
  }

  // The depth has to be given: the pattern has at most 15 colors, and from-png left to itself
  // saves an image of so few colors at 8 bits.
  ASSERT_EQ(Xpmconv(dir, "from-png --depth " + std::to_string(bits) + " out.png back.xpm").status,
            0);
  const std::unique_ptr<Bitmap> back = LoadXpm(dir + "/back.xpm");
  ASSERT_NE(back, nullptr);
  ExpectSameBitmap(*back, *loaded);
  // The exact list also shows that neither conversion left a temporary file behind.
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"back.xpm", "in.xpm", "out.png"}));
}

INSTANTIATE_TEST_SUITE_P(Depths, XpmconvDepthTest, testing::Values(8, 16, 24, 32),
                         [](const auto& info) { return std::to_string(info.param) + "Bits"; });

// The depth from-png picks, and what a forced depth refuses.
TEST(XpmconvTest, FromPngPicksAndRefusesDepths) {
  const std::string dir = TestDir();
  std::vector<std::uint8_t> few(3 * 20 * 20);   // 4 colors
  std::vector<std::uint8_t> many(3 * 20 * 20);  // 400 colors
  std::vector<std::uint8_t> translucent(4 * 20 * 20, 255);
  for (std::size_t i = 0; i < 400; ++i) {
    few[3 * i] = static_cast<std::uint8_t>(60 * (i % 4));
    // Red alone runs out after 256 values, so green carries on: pixel 255 is (255, 0, 0) and pixel
    // 256 is (0, 1, 0). All 400 pixels thus have colors of their own.
    many[3 * i] = static_cast<std::uint8_t>(i % 256);
    many[3 * i + 1] = static_cast<std::uint8_t>(i / 256);
  }
  // Byte 3 is the alpha of the first pixel; every other byte is 255. One pixel at exactly 128 is
  // enough to have --depth 24 refuse the image.
  translucent[3] = 128;
  WritePng(dir + "/few.png", 20, 20, PNG_FORMAT_RGB, few);
  WritePng(dir + "/many.png", 20, 20, PNG_FORMAT_RGB, many);
  WritePng(dir + "/translucent.png", 20, 20, PNG_FORMAT_RGBA, translucent);
  WritePng(dir + "/gray.png", 20, 20, PNG_FORMAT_GRAY, std::vector<std::uint8_t>(400, 77));
  // Indexed, with its palette in an order no color count would give.
  const std::vector<std::uint8_t> indices = {2, 0, 1, 2};
  // Blue, green, red. The indices above draw red and blue over green and red, so a palette built
  // in the order the pixels come would start with red instead.
  const std::vector<std::uint8_t> colormap = {0, 0, 255, 0, 255, 0, 255, 0, 0};
  WritePng(dir + "/indexed.png", 2, 2, PNG_FORMAT_RGB_COLORMAP, indices, colormap);

  struct Case {
    const char* args;
    std::int32_t bits;  // of the saved file; 0: refused
    std::string err;
  };
  // Covers the depth picked from the image, the depth that is forced, and the notes that go with a
  // successful save. A note on standard error does not change the exit status.
  const Case kCases[] = {
      {"from-png few.png out.xpm", 8, ""},
      {"from-png --byte-coded many.png out.xpm", 24, ByteCodedNote("out.xpm", 24)},
      // Alpha 128 and above is opaque in an 8-bit file.
      {"from-png translucent.png out.xpm", 8, ""},
      {"from-png gray.png out.xpm", 8, ""},
      {"from-png indexed.png out.xpm", 8, ""},
      {"from-png --depth 32 few.png out.xpm", 32, ByteCodedNote("out.xpm", 32)},
      {"from-png --depth 16 many.png out.xpm", 16, ByteCodedNote("out.xpm", 16)},
      {"from-png --depth 8 many.png out.xpm", 8,
       "xpmconv: out.xpm: note: more than 256 colors, reduced to 256 for --depth 8\n"},
      {"from-png --colors 16 many.png out.xpm", 8, ""},
      {"from-png --depth 32 translucent.png out.xpm", 32, ByteCodedNote("out.xpm", 32)},
      {"from-png --depth 24 translucent.png out.xpm", 0,
       "xpmconv: translucent.png: cannot convert: has transparency, which only --depth 32 keeps\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args);
    // Without this the refused case would find the file saved by the case before it, and the check
    // that no output exists would fail. Removing a file that is not there is no error.
    fs::remove(dir + "/out.xpm");
    const Outcome outcome = Xpmconv(dir, c.args);
    EXPECT_EQ(outcome.status, c.bits != 0 ? 0 : 1);
    EXPECT_EQ(outcome.err, c.err);
    // A refused case has nothing to load. The bitmap stays null and its depth is not checked.
    const std::unique_ptr<Bitmap> saved = c.bits != 0 ? LoadXpm(dir + "/out.xpm") : nullptr;
    EXPECT_EQ(fs::exists(dir + "/out.xpm"), c.bits != 0);
    if (saved != nullptr) {
      EXPECT_EQ(saved->BitsPerPixel, c.bits);
    }
  }

  // Has to be converted again: the last case of the table removed out.xpm and was then refused.
  ASSERT_EQ(Xpmconv(dir, "from-png indexed.png out.xpm").status, 0);
  const std::unique_ptr<Bitmap> saved = LoadXpm(dir + "/out.xpm");
  ASSERT_NE(saved, nullptr);
  // Must hold before entries 0 and 2 are read. A save that added or merged entries would fail
  // here.
  ASSERT_EQ(saved->Palette().size(), 3u);
  EXPECT_EQ(saved->Palette()[0].rgbBlue, 255);
  EXPECT_EQ(saved->Palette()[2].rgbRed, 255);
  EXPECT_EQ(std::vector<std::uint8_t>(saved->Row(0), saved->Row(0) + 2),
            (std::vector<std::uint8_t>{2, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(saved->Row(1), saved->Row(1) + 2),
            (std::vector<std::uint8_t>{1, 2}));
  // The array name comes from the output's name, not the temporary file's.
  EXPECT_NE(ReadFileBytes(dir + "/out.xpm").find("static char *out[] = {"), std::string::npos);
}

// --- dump -----------------------------------------------------------------------

TEST(XpmconvTest, DumpListsRowsDeliveredBeforeTheFailure) {
  // The file's values are good, so the "info" part succeeds, and the failure shows in "load" only.
  // The third row has two of its four pixels and is not listed. The hex holds one byte a pixel:
  // "abab" with a as entry 0 and b as entry 1 gives 00010001. The output is still complete JSON,
  // though the status is 1.
  const std::string dir = TestDir();
  WriteFile(dir + "/t.xpm", kTruncated);
  const Outcome outcome = Xpmconv(dir, "dump t.xpm");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "xpmconv: t.xpm: cannot load: the data ends in row 2 of 3\n");
  EXPECT_EQ(
      outcome.out,
      R"({"info": {"result": 1, "fileinfo": {"Format": 109, "Width": 4, "Height": 3, "BitsPerPixel": 8, "Order": 0, "ViewPerspective": 1, "SizeMem": 12}},
 "load": {"result": -7, "palette": [[0, 0, 0], [255, 255, 255]],
  "rows": [
   {"row": 0, "flags": 7, "hex": "00010001"},
   {"row": 1, "flags": 3, "hex": "01000100"}
  ]}}
)");
}

TEST(XpmconvTest, DumpOfByteCodedFileHasNoPalette) {
  const std::string dir = TestDir();
  // At 16 bits the pixels hold their colors themselves, so the dump has to say null for the
  // palette and not give an empty list.
  const std::unique_ptr<Bitmap> source = Pattern(16);
  ASSERT_EQ(SaveFile(dir + "/in.xpm", *source), 1);
  const Outcome outcome = Xpmconv(dir, "dump in.xpm");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_NE(outcome.out.find("\"load\": {\"result\": 1, \"palette\": null,"), std::string::npos);
  std::string hex;
  // Builds the expected text from the source bitmap over its full RowBytes(), so the dump must
  // give the row's bytes exactly as they were saved.
  for (std::size_t i = 0; i < source->RowBytes(); ++i) {
    // Two hex digits and the terminating zero.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", source->Row(2)[i]);
    hex += digits;
  }
  // Row 2 is the last of three, so finding it shows that the dump ran to the end of the image.
  EXPECT_NE(outcome.out.find("{\"row\": 2, \"flags\": 11, \"hex\": \"" + hex + "\"}"),
            std::string::npos)
      << outcome.out;
}

// --- Output written whole or not at all -------------------------------------------

TEST(XpmconvTest, FailedConversionLeavesNoFileAndKeepsTheOldOne) {
  const std::string dir = TestDir();
  WriteFile(dir + "/t.xpm", kTruncated);
  // Noise, so that neither the XPM nor the PNG file is small.
  WritePng(dir + "/big.png", 200, 200, PNG_FORMAT_RGB, Noise(3 * 200 * 200));
  // Made before any case runs and without the size limit, because two of the to-png cases read it.
  ASSERT_EQ(Xpmconv(dir, "from-png big.png big.xpm").status, 0);
  // Files may grow to 8 blocks of 512 bytes only; a larger write fails.
  const std::string small_files = "trap '' XFSZ; ulimit -f 8;";

  struct Case {
    const char* name;
    const char* args;
    const char* output;
    // Shell commands run before xpmconv. Going over the limit normally kills a process with
    // SIGXFSZ; with the signal ignored the write fails with "File too large" instead, and xpmconv
    // can report it. The limit is 8 * 512 = 4096 bytes, against 120000 bytes of noise.
    std::string prefix;
    const char* err;
  };
  // One failure for each stage: reading the input, writing the PNG, saving the XPM, and creating
  // the output at all.
  const Case kCases[] = {
      {"FailedLoad", "to-png t.xpm out.png", "out.png", "",
       "xpmconv: t.xpm: cannot load: the data ends in row 2 of 3\n"},
      {"FailedPngWrite", "to-png big.xpm out.png", "out.png", small_files,
       "xpmconv: out.png: cannot write: File too large\n"},
      {"FailedSave", "from-png big.png out.xpm", "out.xpm", small_files,
       "xpmconv: out.xpm: cannot save: ErrorFileWrite (-8): File too large\n"},
      {"MissingFolder", "to-png big.xpm no/out.png", "no/out.png", "",
       "xpmconv: no/out.png: cannot create: No such file or directory\n"},
  };
  for (const Case& c : kCases) {
    // Without an old file the run must create none; with one, that file must survive.
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", output exists" : ""));
      const std::string output = dir + "/" + c.output;
      fs::remove(output);
      // The folder "no" does not exist, so no old file can be put there, and the second turn of
      // that case repeats the first.
      if (existing && fs::exists(fs::path(output).parent_path())) WriteFile(output, "old");
      const std::vector<std::string> before = Listing(dir);
      const Outcome outcome = Xpmconv(dir, c.args, c.prefix);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err, c.err);
      // Covers temporary files too, under any name, as well as an output created where there was
      // none.
      EXPECT_EQ(Listing(dir), before);
      // A listing shows names only, so the contents are read as well: an output opened for writing
      // and then given up would be empty or cut short.
      if (fs::exists(output)) {
        EXPECT_EQ(ReadFileBytes(output), "old");
      }
    }
  }
}

TEST(XpmconvTest, SuccessfulConversionReplacesTheOldFile) {
  const std::string dir = TestDir();
  WriteFile(dir + "/a.xpm", kTwoColors);
  WriteFile(dir + "/a.png", "old");
  ASSERT_EQ(Xpmconv(dir, "to-png a.xpm a.png").status, 0);
  // kTwoColors is 4 pixels wide, so reading that width shows that the text "old" was replaced by a
  // real PNG.
  EXPECT_EQ(ReadPng(dir + "/a.png", PNG_FORMAT_RGBA).width, 4u);
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"a.png", "a.xpm"}));
  // Checks the owner's read permission alone; the other bits of the mode are left open.
  EXPECT_EQ(fs::status(dir + "/a.png").permissions() & fs::perms::owner_read,
            fs::perms::owner_read);
}

}  // namespace
