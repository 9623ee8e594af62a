// SPDX-License-Identifier: MIT
#include "writer/writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/scripted_stream.h"
#include "tests/support/peer_tools.h"
#include "tests/support/save_script.h"
#include "tests/support/test_util.h"
#include "writer/array_name.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Host::StreamScript;
using Quillon::Kernel::BitmapHandle;
using Quillon::Kernel::RgbQuad;
using Quillon::Testing::Fill;
using Quillon::Testing::HostScript;
using Quillon::Testing::Save;
using Quillon::Testing::SaveRun;

// The exact file expected for MakePic's bitmap saved as pic.xpm. Palette index 0 gets the label
// "." and index 1 gets "#", so the pixel rows 0 1 and 1 0 read ".#" and "#.". The array name "pic"
// comes from the file name.
constexpr char kPicXpm[] =
    "/* XPM */\n"
    "static char *pic[] = {\n"
    "/* width height num_colors chars_per_pixel */\n"
    "\"     2     2   2            1\",\n"
    "/* colors */\n"
    "\". c #000000000000\",\n"
    "\"# c #ffffffffffff\",\n"
    "/* pixels */\n"
    "\".#\",\n"
    "\"#.\"\n"
    "};\n";

// The ASSERT macros need a function returning void, which is why the bitmap is an out parameter. A
// failed one leaves only this helper: the calling test is marked failed but runs on.
void MakePic(Bitmap& bitmap) {
  ASSERT_TRUE(bitmap.Allocate(8, 2, 2));
  bitmap.Row(0)[0] = 0;
  bitmap.Row(0)[1] = 1;
  bitmap.Row(1)[0] = 1;
  bitmap.Row(1)[1] = 0;
  // RgbQuad's members run red, green, blue, reserved, so these are black and white.
  const RgbQuad palette[] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  ASSERT_TRUE(bitmap.SetPalette(palette));
}

TEST(WriterTest, PaletteExampleByteForByte) {
  Bitmap bitmap;
  MakePic(bitmap);
  const SaveRun run = Save(&bitmap);
  EXPECT_EQ(run.result, ResultCode::Success);
  EXPECT_EQ(run.stream.written, kPicXpm);
  // Stream and host calls land in one shared log, which is what lets the test pin their order
  // across both: the file is opened before the host's Init, and Clean runs before Close. Writes
  // are counted apart and do not show up here.
  EXPECT_EQ(run.stream.calls, (std::vector<std::string>{"Open(2,3,1)", "Init", "Clean", "Close"}));
  EXPECT_EQ(run.stream.opened_name, L"pic.xpm");
  EXPECT_EQ(run.host.rows_asked, (std::vector<std::uint32_t>{0, 1}));
  // Header 5, colors 2, pixels comment 1, rows 2 x (quote + 2 pixels), one
  // separator, terminator.
  EXPECT_EQ(run.stream.writes, 16u);
}

TEST(WriterTest, TrueColorExampleByteForByte) {
  Bitmap bitmap;
  // One 24-bit pixel of three bytes. Deeper bitmaps are written byte by byte, each byte as a
  // two-character label, in the order the bytes are stored.
  Fill(bitmap, 24, 1, 1, {16, 32, 48});
  std::string expected =
      "/* XPM */\n"
      "static char *pic[] = {\n"
      "/* width height num_colors chars_per_pixel */\n"
      "\"     1     1   16777215            2\",\n"
      "/* colors */\n";
  // The label alphabet in index order: "." is 0, "#" is 1, "a" to "z" are 2 to 27, "A" to "Z" are
  // 28 to 53 and "0" to "9" are 54 to 63, which makes 64 symbols. Changing the order changes the
  // expected labels.
  const std::string alphabet = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (std::size_t k = 0; k < 256; ++k) {
    // Multiplying by 257 repeats the byte in both halves of the 16-bit value: 0x10 becomes 0x1010
    // and 0xff becomes 0xffff.
    const auto v = static_cast<unsigned>(k) * 257u;  // the byte's 16-bit value
    char line[64];
    // The label is k written as two base-64 digits, high digit first. For k = 255 that is 255 / 64
    // = 3, "b", then 255 % 64 = 63, "9", giving "b9". A line takes 22 characters, so the buffer
    // has room to spare.
    std::snprintf(line, sizeof line, "\"%c%c c #%04x%04x%04x\",\n", alphabet[k / 64],
                  alphabet[k % 64], v, v, v);
    expected += line;
  }
  // Bytes 16, 32 and 48 are all below 64, so each label starts with "." and ends with symbol 16,
  // 32 or 48: "o", "E" and "U". The pixel's three labels stand side by side in one row string.
  expected += "/* pixels */\n\".o.E.U\"\n};\n";
  const SaveRun run = Save(&bitmap);
  EXPECT_EQ(run.result, ResultCode::Success);
  EXPECT_EQ(run.stream.written, expected);
  // Checks the expected text rather than the writer's output: a hand-written last line guards
  // against a slip in the loop above that builds the other side of the comparison.
  EXPECT_NE(expected.find("\"b9 c #ffffffffffff\",\n/* pixels */"), std::string::npos);
}

// A one-color palette's color line, byte for byte: each channel is written as
// its 16-bit value v * 257, so the lines' digits come in equal pairs. With
// XpmSaveNoneColor among the flags SaveFileInit leaves (whatever the record
// gave), the None color exactly, and only it, is written "None".
struct ColorLineCase {
  const char* name;
  RgbQuad entry;
  std::uint32_t record_flags;  // the record's uFlags
  std::uint32_t init_flags;    // the flags SaveFileInit leaves
  // The whole color line, with its quotes, comma and newline.
  const char* line;
};

// GoogleTest finds this overload by argument type and prints the case's name in failure messages,
// where it would otherwise dump the struct's raw bytes.
void PrintTo(const ColorLineCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint32_t kNone = XpmSaveNoneColor;

// The None color is red 178, green 192, blue 220, or b2, c0, dc in hex. The off-by-one cases move
// one channel at a time, so a comparison that skips a channel fails one of them. The cases where
// record_flags and init_flags differ show that the writer must test the flags after Init has run:
// a flag that Init cleared no longer counts, and one it set does. ~kNone sets every bit except the
// flag's own.
const ColorLineCase kColorLineCases[] = {
    {"Black", {0, 0, 0, 0}, 0, 0, "\". c #000000000000\",\n"},
    {"White", {255, 255, 255, 0}, 0, 0, "\". c #ffffffffffff\",\n"},
    {"MiddleGray", {128, 128, 128, 0}, 0, 0, "\". c #808080808080\",\n"},
    {"ChannelsInOrder", {1, 2, 3, 0}, 0, 0, "\". c #010102020303\",\n"},
    {"DigitsInOrder", {0xfe, 0x0f, 0xf0, 0}, 0, 0, "\". c #fefe0f0ff0f0\",\n"},
    {"ReservedByteIgnored", {0x12, 0x34, 0x56, 0xff}, 0, 0, "\". c #121234345656\",\n"},
    {"NoneColorWithoutFlag", {178, 192, 220, 0}, 0, 0, "\". c #b2b2c0c0dcdc\",\n"},
    {"NoneColorWithFlag", {178, 192, 220, 0}, kNone, kNone, "\". c None\",\n"},
    {"NoneColorFlagAmongOthers", {178, 192, 220, 0}, 0xFFFFFFFF, 0xFFFFFFFF, "\". c None\",\n"},
    {"NoneColorFlagSetByInit", {178, 192, 220, 0}, 0, kNone, "\". c None\",\n"},
    {"NoneColorFlagClearedByInit", {178, 192, 220, 0}, kNone, ~kNone, "\". c #b2b2c0c0dcdc\",\n"},
    {"OtherBitsAreNotTheFlag", {178, 192, 220, 0}, ~kNone, ~kNone, "\". c #b2b2c0c0dcdc\",\n"},
    {"RedOffByOneWithFlag", {179, 192, 220, 0}, kNone, kNone, "\". c #b3b3c0c0dcdc\",\n"},
    {"GreenOffByOneWithFlag", {178, 191, 220, 0}, kNone, kNone, "\". c #b2b2bfbfdcdc\",\n"},
    {"BlueOffByOneWithFlag", {178, 192, 221, 0}, kNone, kNone, "\". c #b2b2c0c0dddd\",\n"},
    {"WhiteWithFlag", {255, 255, 255, 0}, kNone, kNone, "\". c #ffffffffffff\",\n"},
};

class WriterColorLineTest : public testing::TestWithParam<ColorLineCase> {};

TEST_P(WriterColorLineTest, WritesTheLine) {
  const ColorLineCase& c = GetParam();
  Bitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(8, 1, 1));
  bitmap.Row(0)[0] = 0;
  ASSERT_TRUE(bitmap.SetPalette(std::vector<RgbQuad>{c.entry}));
  HostScript host;
  // What the scripted host leaves in the record's flags, whatever value the save started with.
  host.init_flags = c.init_flags;
  const SaveRun run = Save(&bitmap, L"pic.xpm", host, {}, c.record_flags);
  ASSERT_EQ(run.result, ResultCode::Success);
  EXPECT_EQ(run.flags_after, c.init_flags);
  // Enclosing the line between the two section comments proves that it is the only color line, not
  // merely one that occurs somewhere in the file.
  const std::string expected = std::string("/* colors */\n") + c.line + "/* pixels */\n";
  EXPECT_NE(run.stream.written.find(expected), std::string::npos) << run.stream.written;
}

// The generator turns each case's name into part of the test's name, so names in the table must be
// unique and hold only characters GoogleTest accepts there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Colors, WriterColorLineTest, testing::ValuesIn(kColorLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every entry of the None color becomes "None", the others stay as they are;
// the byte-coded form's labels are never "None", so a true-color save is the
// same with the flag as without it.
TEST(WriterTest, NoneFlagTouchesOnlyNoneColoredEntries) {
  Bitmap palette_bitmap;
  ASSERT_TRUE(palette_bitmap.Allocate(8, 3, 1));
  for (std::uint8_t x = 0; x < 3; ++x) palette_bitmap.Row(0)[x] = x;
  // Entries 0 and 2 hold the same None color. They are not merged: each keeps its own line and
  // label, "." and "a", so pixel codes still match palette indices.
  const RgbQuad palette[] = {{178, 192, 220, 0}, {1, 2, 3, 0}, {178, 192, 220, 0}};
  ASSERT_TRUE(palette_bitmap.SetPalette(palette));
  HostScript host;
  host.init_flags = XpmSaveNoneColor;
  const SaveRun run = Save(&palette_bitmap, L"pic.xpm", host, {}, XpmSaveNoneColor);
  ASSERT_EQ(run.result, ResultCode::Success);
  EXPECT_NE(run.stream.written.find("/* colors */\n"
                                    "\". c None\",\n"
                                    "\"# c #010102020303\",\n"
                                    "\"a c None\",\n"
                                    "/* pixels */\n"
                                    "\".#a\"\n"),
            std::string::npos)
      << run.stream.written;

  Bitmap true_color;
  // The None color's three channel values in reverse order, blue first. They are ordinary pixel
  // bytes here and go through the same 256 gray labels as others.
  Fill(true_color, 24, 1, 1, {220, 192, 178});
  const std::string without = Save(&true_color).stream.written;
  const std::string with = Save(&true_color, L"pic.xpm", host, {}, XpmSaveNoneColor).stream.written;
  EXPECT_EQ(with, without);
  // Equality alone would also hold if both saves wrote "None", so its absence is checked
  // separately.
  EXPECT_EQ(with.find("None"), std::string::npos);
}

// The parts of a file that depend on the bitmap.
struct LayoutCase {
  const char* name;
  std::int32_t bits;
  std::int32_t width;
  std::int32_t height;
  // Pixel bytes from row 0 onward, with no padding between rows. The view field decides whether
  // row 0 is written first or last.
  std::vector<std::uint8_t> bytes;
  std::int32_t colors;  // palette entries of an 8-bit bitmap
  // The view perspective: 1 writes row 0 first, while the other values used here, 0 and 2, write
  // the last row first.
  std::int32_t view;
  // Quotes and comma included, newline left out. Width and height are right-aligned in six
  // columns, and the color count follows without padding.
  std::string values;  // the values line
  // The number of lines in the color section. For 16, 24 and 32 bits this is 256, one per byte
  // value, and differs from the count given in the values line.
  std::size_t color_lines;
  std::string first_color;
  std::string last_color;
  std::string rows;  // everything after "/* pixels */\n"
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::uint8_t> Repeat(std::size_t count, std::uint8_t value) {
  return std::vector<std::uint8_t>(count, value);
}

// First and last color lines of the byte-coded form, for bytes 0 and 255. Being std::string
// objects, they must be defined above kLayoutCases, since objects in one source file are
// initialized in order of definition and the table copies them.
const std::string kGrayFirst = "\".. c #000000000000\",";
const std::string kGrayLast = "\"b9 c #ffffffffffff\",";

// Fill's palette entry i is red i, green 255 - i, blue 3 * i mod 256; entry 99 gives 63, 9c, 29 in
// hex. Up to 64 colors a label has one character, from 65 on it has two. A pixel beyond the
// palette wraps modulo the color count: with 10 colors, 12 becomes index 2, "a", and 255 becomes
// 5, "d"; with 100, 199 becomes 99, "#H". Deeper bitmaps give 2^bits - 1 as their color count, and
// 32-bit pixels write all four bytes.
const LayoutCase kLayoutCases[] = {
    {"OneColor",
     8,
     3,
     1,
     {0, 0, 0},
     1,
     1,
     "\"     3     1   1            1\",",
     1,
     "\". c #0000ffff0000\",",
     "\". c #0000ffff0000\",",
     "\"...\"\n};\n"},
    {"SixtyFourColorsOneChar",
     8,
     3,
     1,
     {0, 63, 1},
     64,
     1,
     "\"     3     1   64            1\",",
     64,
     "\". c #0000ffff0000\",",
     "\"9 c #3f3fc0c0bdbd\",",
     "\".9#\"\n};\n"},
    {"SixtyFiveColorsTwoChars",
     8,
     3,
     1,
     {0, 64, 1},
     65,
     1,
     "\"     3     1   65            2\",",
     65,
     "\".. c #0000ffff0000\",",
     "\"#. c #4040bfbfc0c0\",",
     "\"..#..#\"\n};\n"},
    {"AllCodesOf256Colors",
     8,
     4,
     1,
     {255, 128, 192, 63},
     256,
     1,
     "\"     4     1   256            2\",",
     256,
     "\".. c #0000ffff0000\",",
     "\"b9 c #ffff0000fdfd\",",
     "\"b9a.b..9\"\n};\n"},
    {"WrapOneChar",
     8,
     3,
     1,
     {12, 9, 255},
     10,
     1,
     "\"     3     1   10            1\",",
     10,
     "\". c #0000ffff0000\",",
     "\"h c #0909f6f61b1b\",",
     "\"ahd\"\n};\n"},
    {"WrapTwoChars",
     8,
     3,
     1,
     {100, 199, 255},
     100,
     1,
     "\"     3     1   100            2\",",
     100,
     "\".. c #0000ffff0000\",",
     "\"#H c #63639c9c2929\",",
     "\"..#H.1\"\n};\n"},
    {"SixteenBits",
     16,
     2,
     1,
     {0x12, 0x34, 0xFF, 0x00},
     0,
     1,
     "\"     2     1   65535            2\",",
     256,
     kGrayFirst,
     kGrayLast,
     "\".q.Yb9..\"\n};\n"},
    {"ThirtyTwoBitsKeepsFourthByte",
     32,
     1,
     1,
     {0, 255, 64, 1},
     0,
     1,
     "\"     1     1   4294967295            2\",",
     256,
     kGrayFirst,
     kGrayLast,
     "\"..b9#..#\"\n};\n"},
    {"Width1000", 8, 1000, 1, Repeat(1000, 1), 2, 1, "\"   1000     1   2            1\",", 2,
     "\". c #0000ffff0000\",", "\"# c #0101fefe0303\",",
     "\"" + std::string(1000, '#') + "\"\n};\n"},
    {"Height12345", 8, 1, 12345, Repeat(12345, 0), 1, 1, "\"     1   12345   1            1\",", 1,
     "\". c #0000ffff0000\",", "\". c #0000ffff0000\",",
     [] {
       // Each row but the last ends with a comma and newline, so 12344 rows are built in the loop
       // and the last one is joined to the terminator.
       std::string rows;
       for (int y = 0; y < 12344; ++y) rows += "\".\",\n";
       return rows + "\".\"\n};\n";
     }()},
    {"TopDownRows",
     8,
     1,
     3,
     {0, 1, 2},
     3,
     1,
     "\"     1     3   3            1\",",
     3,
     "\". c #0000ffff0000\",",
     "\"a c #0202fdfd0606\",",
     "\".\",\n\"#\",\n\"a\"\n};\n"},
    {"BottomUpRows",
     8,
     1,
     3,
     {0, 1, 2},
     3,
     0,
     "\"     1     3   3            1\",",
     3,
     "\". c #0000ffff0000\",",
     "\"a c #0202fdfd0606\",",
     "\"a\",\n\"#\",\n\".\"\n};\n"},
    {"ViewPerspectiveTwoIsBottomUp",
     24,
     1,
     2,
     {0, 0, 0, 1, 2, 3},
     0,
     2,
     "\"     1     2   16777215            2\",",
     256,
     kGrayFirst,
     kGrayLast,
     "\".#.a.b\",\n\"......\"\n};\n"},
};

class WriterLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(WriterLayoutTest, WritesValuesColorsAndRows) {
  const LayoutCase& c = GetParam();
  Bitmap bitmap;
  Fill(bitmap, c.bits, c.width, c.height, c.bytes, c.colors, c.view);
  const SaveRun run = Save(&bitmap);
  ASSERT_EQ(run.result, ResultCode::Success);
  const std::string& text = run.stream.written;

  // Everything before the first color line. It is compared as a whole and fatally, because its
  // length is used below as the offset where the color section starts.
  const std::string head =
      "/* XPM */\nstatic char *pic[] = {\n/* width height num_colors chars_per_pixel */\n" +
      c.values + "\n/* colors */\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  const std::size_t pixels = text.find("/* pixels */\n");
  ASSERT_NE(pixels, std::string::npos);
  // The head contains no pixels comment, so the match found above lies behind it and this
  // difference cannot wrap below zero.
  const std::string colors = text.substr(head.size(), pixels - head.size());
  std::vector<std::string> lines;
  // Splits the section into lines without their newlines. The check for a missing newline has to
  // be fatal: npos + 1 wraps to 0, which would send the loop back to the start forever.
  for (std::size_t at = 0; at < colors.size();) {
    const std::size_t end = colors.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(colors.substr(at, end - at));
    at = end + 1;
  }
  // Fatal, so that front() and back() are not called on an empty vector; the table expects at
  // least one color line in every case.
  ASSERT_EQ(lines.size(), c.color_lines);
  EXPECT_EQ(lines.front(), c.first_color);
  EXPECT_EQ(lines.back(), c.last_color);
  // 13 is the length of the pixels comment including its newline.
  EXPECT_EQ(text.substr(pixels + 13), c.rows);

  // One Write per header line, color line, row quote, pixel, separator, and
  // one for the terminator.
  const auto pixel_count = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
  const auto rows = static_cast<std::size_t>(c.height);
  // A pixel counts as one Write however many labels it holds. The row's closing quote has no Write
  // of its own: it is part of the separator or of the terminator. For BottomUpRows this gives 5 +
  // 3 + 1 + 3 + 3 + 2 + 1 = 18.
  EXPECT_EQ(run.stream.writes, 5 + c.color_lines + 1 + rows + pixel_count + (rows - 1) + 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WriterLayoutTest, testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Bitmaps refused before anything is opened or asked of the host.
struct RefusedCase {
  const char* name;
  std::int32_t bits;
  std::int32_t width;
  std::int32_t height;
  std::int32_t colors;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// Color counts 0 and 257 sit just outside the range a palette bitmap may have; the layout table
// covers its ends, 1 and 256. Zero and negative sizes are tried at several depths, so the size
// check must not depend on the pixel format.
const RefusedCase kRefusedCases[] = {
    {"OneBit", 1, 2, 2, 2},          {"FourBits", 4, 2, 2, 2},
    {"FifteenBits", 15, 2, 2, 0},    {"ZeroBits", 0, 2, 2, 0},
    {"FortyEightBits", 48, 2, 2, 0}, {"NoColors", 8, 2, 2, 0},
    {"NegativeColors", 8, 2, 2, -1}, {"Colors257", 8, 2, 2, 257},
    {"WidthZero", 8, 0, 2, 2},       {"HeightZero", 24, 2, 0, 0},
    {"NegativeWidth", 32, -3, 2, 0}, {"NegativeHeight", 8, 2, -1, 2},
};

// A bitmap of any shape, without storage: the writer must not get as far as
// asking for rows.
class BareBitmap final : public BitmapHandle {
 protected:
  // Installs nothing and reports 0. The test sets nColors directly, so the count has no palette
  // behind it.
  std::int32_t ReplacePalette(const RgbQuad*, std::int32_t) override { return 0; }
};

class WriterRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(WriterRefusedTest, RefusesBeforeOpening) {
  const RefusedCase& c = GetParam();
  BareBitmap bitmap;
  // The fields are assigned directly instead of through Allocate, which allows shapes such as a
  // width of -3 that have no storage.
  bitmap.BitsPerPixel = c.bits;
  bitmap.Width = c.width;
  bitmap.Height = c.height;
  bitmap.nColors = c.colors;
  const SaveRun run = Save(&bitmap);
  EXPECT_EQ(run.result, ResultCode::ErrorUnsupportedImage);
  EXPECT_EQ(run.stream.opens, 0);
  EXPECT_EQ(run.host.inits, 0);
  // With no Init run, the record still holds the flags it went in with.
  EXPECT_EQ(run.flags_after, 0x11u);
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, WriterRefusedTest, testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A null bitmap gets the same answer as an unsupported one, also before the stream is opened.
TEST(WriterTest, NoBitmapIsRefused) {
  const SaveRun run = Save(nullptr);
  EXPECT_EQ(run.result, ResultCode::ErrorUnsupportedImage);
  EXPECT_EQ(run.stream.opens, 0);
}

TEST(WriterTest, OpenFailureAsksNothingOfTheHost) {
  Bitmap bitmap;
  MakePic(bitmap);
  StreamScript stream;
  stream.refuse_open = true;
  const SaveRun run = Save(&bitmap, L"pic.xpm", {}, stream);
  EXPECT_EQ(run.result, ResultCode::ErrorFileOpen);
  // A refused Open is not followed by Close: there is nothing to close, and the host has not been
  // set up, so there is nothing to clean either.
  EXPECT_EQ(run.stream.calls, std::vector<std::string>{"Open(2,3,1)"});
  EXPECT_EQ(run.host.inits, 0);
}

// Two different values, one in and one out, show both directions: Init receives the record's
// flags, and what it leaves is copied back to the record.
TEST(WriterTest, FlagsComeBackFromInit) {
  Bitmap bitmap;
  MakePic(bitmap);
  HostScript host;
  host.init_flags = 0xBEEF;
  const SaveRun run = Save(&bitmap, L"pic.xpm", host, {}, 0x1234);
  EXPECT_EQ(run.result, ResultCode::Success);
  EXPECT_EQ(run.host.flags_given, 0x1234u);
  EXPECT_EQ(run.flags_after, 0xBEEFu);
}

TEST(WriterTest, FailedInitReturnsItsCodeAndKeepsItsFlags) {
  // Zero and positive codes are included because they count as failures too: the writer must
  // compare with the success code rather than test the sign, and pass the host's number back
  // unchanged.
  for (const std::int32_t code : {0, -1, -27, 2, 77}) {
    SCOPED_TRACE(code);
    Bitmap bitmap;
    MakePic(bitmap);
    HostScript host;
    host.init_result = code;
    host.init_flags = 0xF00D;
    const SaveRun run = Save(&bitmap, L"pic.xpm", host);
    EXPECT_EQ(ToInt(run.result), code);
    EXPECT_EQ(run.flags_after, 0xF00Du);
    EXPECT_EQ(run.stream.written, "");
    // Clean pairs only with an Init that succeeded, so it is missing here, while the opened stream
    // still gets its Close. No header is written before Init has succeeded.
    EXPECT_EQ(run.stream.calls, (std::vector<std::string>{"Open(2,3,1)", "Init", "Close"}));
  }
}

TEST(WriterTest, FailedRowEndsWithItsOpeningQuote) {
  // Three rows, written bottom up; every GetRows call fails in its turn, with
  // several of the host's codes, and the answer is always ErrorFileFormat.
  const std::uint32_t order[] = {2, 1, 0};
  for (std::size_t fail_at = 0; fail_at < 3; ++fail_at) {
    for (const std::int32_t code : {0, -7, 5}) {
      SCOPED_TRACE(testing::Message() << "call " << fail_at << ", code " << code);
      Bitmap bitmap;
      // Three rows of two pixels with view 0, so the row stored last is asked for first.
      Fill(bitmap, 8, 2, 3, {0, 1, 1, 0, 0, 0}, 2, 0);
      HostScript host;
      host.fail_rows_at = fail_at;
      host.rows_result = code;
      const SaveRun run = Save(&bitmap, L"pic.xpm", host);
      EXPECT_EQ(run.result, ResultCode::ErrorFileFormat);
      // Init succeeded, so a failure in the middle of the pixels still runs Clean and then Close.
      EXPECT_EQ(run.stream.calls,
                (std::vector<std::string>{"Open(2,3,1)", "Init", "Clean", "Close"}));
      // The failed call is the last one. With fail_at = 1 the host has been asked for rows 2 and
      // 1, and row 0 is not requested.
      EXPECT_EQ(run.host.rows_asked, std::vector<std::uint32_t>(order, order + fail_at + 1));
      const std::string& text = run.stream.written;
      // The opening quote goes out before the row is requested, so it is the last thing in the
      // file. On the first row it follows the pixels comment, on later rows the separator that
      // ended the row before.
      EXPECT_TRUE(text.ends_with(fail_at == 0 ? "/* pixels */\n\"" : "\",\n\"")) << text;
      EXPECT_EQ(text.find("};"), std::string::npos);
    }
  }
}

TEST(WriterTest, EveryFailedWriteEndsTheSave) {
  struct Image {
    const char* name;
    std::int32_t bits;
    std::int32_t width;
    std::int32_t height;
    std::vector<std::uint8_t> bytes;
    std::int32_t colors;
  };
  // One image for each form of the file, indexed and byte-coded, kept small because the loop below
  // repeats the save once for every Write.
  const Image images[] = {
      {"Palette", 8, 2, 2, {0, 1, 1, 0}, 2},
      {"TrueColor", 32, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
  };
  for (const Image& image : images) {
    Bitmap bitmap;
    Fill(bitmap, image.bits, image.width, image.height, image.bytes, image.colors);
    // An undisturbed save supplies both the number of Writes to fail in turn, 16 for the palette
    // image and 266 for the true-color one, and the text that partial output is compared with.
    const SaveRun whole = Save(&bitmap);
    ASSERT_EQ(whole.result, ResultCode::Success);
    for (std::size_t n = 0; n < whole.stream.writes; ++n) {
      SCOPED_TRACE(testing::Message() << image.name << ", write " << n);
      StreamScript stream;
      stream.fail_write_at = n;
      const SaveRun run = Save(&bitmap, L"pic.xpm", {}, stream);
      EXPECT_EQ(run.result, ResultCode::ErrorFileWrite);
      EXPECT_EQ(run.stream.writes, n + 1);  // nothing after the failed write
      // The first Write comes after a successful Init, so whichever Write fails, exactly one Clean
      // and one Close are due.
      EXPECT_EQ(run.host.cleans, 1);
      EXPECT_EQ(run.stream.closes, 1);
      EXPECT_EQ(run.stream.calls.back(), "Close");
      // What reached the stream must be the beginning of the full file, with nothing skipped or
      // added on the way out.
      EXPECT_TRUE(whole.stream.written.starts_with(run.stream.written));
    }
  }
}

// The text is complete and each Write succeeded, yet the save must still report an error: the
// result of Close counts, and Clean has already run by then.
TEST(WriterTest, FailedCloseIsAWriteError) {
  Bitmap bitmap;
  MakePic(bitmap);
  StreamScript stream;
  stream.fail_close = true;
  const SaveRun run = Save(&bitmap, L"pic.xpm", {}, stream);
  EXPECT_EQ(run.result, ResultCode::ErrorFileWrite);
  EXPECT_EQ(run.stream.written, kPicXpm);
  EXPECT_EQ(run.stream.calls, (std::vector<std::string>{"Open(2,3,1)", "Init", "Clean", "Close"}));
}

struct NameCase {
  const char* name;
  // May be null, which the "Missing" case uses; it is treated like an empty name.
  const wchar_t* file;
  const char* array;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// The name is taken after the last slash or backslash, cut at the first dot, and characters other
// than ASCII letters, digits and "_" each become "_". A leading digit gets "_" in front, an empty
// result becomes "image", and the length stops at 39. Reserved words are judged after these steps:
// "--x" turns into "__x", which is reserved, and ends as "__x_". When a reserved name already
// fills 39 characters, its last one gives way to the added "_".
const NameCase kNameCases[] = {
    {"Plain", L"pic.xpm", "pic"},
    {"NoExtension", L"picture", "picture"},
    {"CutAtFirstDot", L"a.b.xpm", "a"},
    {"SlashDirectory", L"/tmp/img/pic.xpm", "pic"},
    {"BackslashDirectory", L"C:\\img\\pic.xpm", "pic"},
    {"DotInDirectory", L"my.dir/pic", "pic"},
    {"MixedSeparators", L"a\\b/c\\d.xpm", "d"},
    {"PunctuationToUnderscore", L"my pic-1.xpm", "my_pic_1"},
    {"QuoteAndCommentOpener", L"a\"b/*c.xpm", "_c"},
    {"QuoteAndStar", L"x\"*y.xpm", "x__y"},
    {"LeadingDigit", L"9lives.xpm", "_9lives"},
    {"UnderscoreKept", L"_a_1.xpm", "_a_1"},
    {"NonAsciiToUnderscore", L"caf\u00e9.xpm", "caf_"},
    {"WideOnly", L"\u4e2d\u6587.xpm", "___"},  // "__" is reserved
    {"ExtensionOnly", L".xpm", "image"},
    {"Empty", L"", "image"},
    {"Missing", nullptr, "image"},
    {"DirectoryOnly", L"dir/", "image"},
    {"Cut39", L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.xpm",
     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM"},
    {"Cut39WithDigitPrefix", L"0123456789012345678901234567890123456789xyz",
     "_01234567890123456789012345678901234567"},
    // A C keyword cannot name the array: it gets a '_' after it.
    {"KeywordInt", L"int.xpm", "int_"},
    {"KeywordAfterDirectory", L"out/static.xpm", "static_"},
    {"KeywordOfC23", L"bool.xpm", "bool_"},
    {"KeywordSpelledWithUnderscores", L"typeof_unqual.xpm", "typeof_unqual_"},
    {"KeywordUnderscoreCapital", L"_Bool.xpm", "_Bool_"},
    {"KeywordWithoutExtension", L"true", "true_"},
    {"KeywordCaseMatters", L"Int.xpm", "Int"},
    {"KeywordPrefixIsNoKeyword", L"integer.xpm", "integer"},
    {"CPlusPlusOnlyWordKept", L"class.xpm", "class"},
    // GNU C's words, and every reserved identifier, get the '_' too.
    {"GnuKeywordAsm", L"asm.xpm", "asm_"},
    {"GnuMacroLinux", L"linux.xpm", "linux_"},
    {"GnuMacroUnix", L"unix.xpm", "unix_"},
    {"GnuSpellingOfAsm", L"__asm__.xpm", "__asm___"},
    {"GnuAttribute", L"__attribute__.xpm", "__attribute___"},
    {"GnuInt128", L"__int128.xpm", "__int128_"},
    {"GnuThread", L"__thread.xpm", "__thread_"},
    {"GnuAutoType", L"__auto_type.xpm", "__auto_type_"},
    {"GnuBuiltin", L"__builtin_va_list.xpm", "__builtin_va_list_"},
    {"FloatType", L"_Float128.xpm", "_Float128_"},
    {"ReservedTwoUnderscores", L"__anything.xpm", "__anything_"},
    {"ReservedUnderscoreCapital", L"_Xyz.xpm", "_Xyz_"},
    {"ReservedMadeFromPunctuation", L"--x.xpm", "__x_"},
    {"ReservedOfFullLengthCut", L"__abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP.xpm",
     "__abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_"},
    {"UnderscoreLowerCaseKept", L"_xyz.xpm", "_xyz"},
    {"UnderscoreDigitKept", L"_1.xpm", "_1"},
    {"LoneUnderscoreKept", L"_.xpm", "_"},
    {"GnuWordPrefixKept", L"linuxbox.xpm", "linuxbox"},
    {"GnuWordCaseMatters", L"Linux.xpm", "Linux"},
};

class ArrayNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ArrayNameTest, MakesAnIdentifier) {
  const NameCase& c = GetParam();
  std::array<char, kArrayNameMax> field{};
  const std::size_t length = XpmArrayName(c.file, field);
  // The string is built from the returned length, so the check does not depend on a terminating
  // zero in the field.
  EXPECT_EQ(std::string(field.data(), length), c.array);
}

INSTANTIATE_TEST_SUITE_P(Names, ArrayNameTest, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An XPM file is C source: whatever the output is called, GCC and Clang accept
// the saved file as C23 and as GNU C (gnu17, where more words are taken).
TEST(WriterTest, SavedFileIsValidC) {
  // The process id keeps test processes running at the same time from sharing a folder and
  // deleting each other's files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("xpm_writer_c_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Names that would break the declaration if used as they are: C keywords, GNU words, predefined
  // macros such as linux and __LINE__, and names with a leading digit, a space or a dash.
  const char* const kNames[] = {
      "int.xpm",           "static.xpm",      "char.xpm",
      "while.xpm",         "9 lives.xpm",     "my-pic.xpm",
      "bool.xpm",          "typeof.xpm",      "asm.xpm",
      "linux.xpm",         "unix.xpm",        "__asm__.xpm",
      "__attribute__.xpm", "__int128.xpm",    "__thread.xpm",
      "_Float128.xpm",     "__auto_type.xpm", "__builtin_va_list.xpm",
      "__typeof__.xpm",    "_Noreturn.xpm",   "__extension__.xpm",
      "__restrict.xpm",    "__label__.xpm",   "__real__.xpm",
      "__FILE__.xpm",      "__LINE__.xpm",    "_Pragma.xpm",
      "__func__.xpm",
  };
  std::vector<std::string> paths;
  for (const char* name : kNames) {
    Bitmap bitmap;
    MakePic(bitmap);
    paths.push_back((folder / name).string());
    ASSERT_EQ(Quillon::Testing::SaveFile(paths.back(), bitmap), 1) << name;
  }
  for (const char* compiler : {"gcc", "clang"}) {
    // A missing compiler fails the test instead of skipping it, but not fatally, so the other
    // compiler still gets its turn.
    if (!Quillon::Testing::HaveTool(compiler)) {
      ADD_FAILURE() << compiler << " not found (scripts/install_deps.sh installs it)";
      continue;
    }
    // "-x c" is needed because the compilers do not take a .xpm extension for C source, and
    // -fsyntax-only checks the files without producing output. c2x is the spelling of C23 that
    // older compiler releases also know.
    for (const char* standard : {"c2x", "gnu17"}) {
      // All files in one run; the compiler's messages name any it refuses.
      std::string command = std::string(compiler) + " -x c -std=" + standard + " -fsyntax-only";
      // The single quotes keep a path with a space, such as "9 lives.xpm", one shell argument.
      for (const std::string& path : paths) command += " '" + path + "'";
      EXPECT_EQ(Quillon::Testing::RunShell(command), 0) << compiler << " -std=" << standard;
    }
  }
  std::error_code ignored;
  // The overload taking an error code does not throw on a file system error, so trouble with the
  // cleanup cannot fail the test.
  std::filesystem::remove_all(folder, ignored);
}

TEST(WriterTest, DeclarationUsesTheArrayName) {
  Bitmap bitmap;
  MakePic(bitmap);
  const SaveRun run = Save(&bitmap, L"/out/2 \"odd\" name.xpm");
  EXPECT_EQ(run.result, ResultCode::Success);
  // The leading digit brings the first "_", and each quote and space becomes one more, so the
  // quote and space pairs around "odd" give "__". Only the declaration is changed: the stream is
  // opened under the untouched path.
  EXPECT_TRUE(run.stream.written.starts_with("/* XPM */\nstatic char *_2__odd__name[] = {\n"));
  EXPECT_EQ(run.stream.opened_name, L"/out/2 \"odd\" name.xpm");
}

}  // namespace
