// SPDX-License-Identifier: MIT
// The writer with the codec's options: told alpha in a palette save, and 24-
// and 32-bit bitmaps saved as ordinary XPM files (XpmOptionTrueColorSave).
// Without them every save is the one writer_test.cc describes, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/scripted_stream.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/peer_tools.h"
#include "tests/support/save_script.h"
#include "tests/support/test_util.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Host::StreamScript;
using Quillon::Kernel::RgbQuad;
using Quillon::Testing::Fill;
using Quillon::Testing::HostScript;
using Quillon::Testing::Save;
using Quillon::Testing::SaveRun;

constexpr XpmOptions kTold = XpmOptionToldAlpha;
constexpr XpmOptions kTrue = XpmOptionTrueColorSave;
constexpr XpmOptions kBgra = XpmOptionChannelsBgra;
constexpr std::uint32_t kNoneFlag = XpmSaveNoneColor;

// The text between "/* colors */\n" and "/* pixels */\n", and after it.
struct Parts {
  std::vector<std::string> values_and_colors;  // the values line, then each color line
  std::string rows;
};

Parts Split(const std::string& text) {
  Parts parts;
  const std::size_t values = text.find("\"", text.find("chars_per_pixel */\n"));
  const std::size_t colors = text.find("/* colors */\n");
  const std::size_t pixels = text.find("/* pixels */\n");
  if (values == std::string::npos || colors == std::string::npos || pixels == std::string::npos) {
    ADD_FAILURE() << "not a whole file: " << text.substr(0, 300);
    return parts;
  }
  parts.values_and_colors.push_back(text.substr(values, text.find('\n', values) - values));
  for (std::size_t at = colors + 13; at < pixels;) {
    const std::size_t end = text.find('\n', at);
    parts.values_and_colors.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  parts.rows = text.substr(pixels + 13);
  return parts;
}

// A palette entry's color line under the options and the flags SaveFileInit
// leaves. With told alpha an entry is "None" exactly when its alpha is below
// 128, whatever its color and the flag.
struct ToldAlphaCase {
  const char* name;
  RgbQuad entry;
  std::uint32_t init_flags;
  XpmOptions options;
  const char* line;
};

void PrintTo(const ToldAlphaCase& c, std::ostream* os) { *os << c.name; }

const ToldAlphaCase kToldAlphaCases[] = {
    {"TransparentIsNone", {1, 2, 3, 0}, 0, kTold, "\". c None\","},
    {"Alpha127IsNone", {1, 2, 3, 127}, 0, kTold, "\". c None\","},
    {"Alpha128IsAColor", {1, 2, 3, 128}, 0, kTold, "\". c #010102020303\","},
    {"OpaqueIsAColor", {1, 2, 3, 255}, 0, kTold, "\". c #010102020303\","},
    {"OpaqueNoneColorStaysAColor",
     {178, 192, 220, 255},
     kNoneFlag,
     kTold,
     "\". c #b2b2c0c0dcdc\","},
    {"TransparentWithoutTheFlag", {178, 192, 220, 0}, 0, kTold, "\". c None\","},
    {"AmongAllOptions", {9, 8, 7, 0}, kNoneFlag, XpmOptionsKnown, "\". c None\","},
    {"WithoutOptionAlphaMeansNothing", {1, 2, 3, 0}, 0, XpmOptionsNone, "\". c #010102020303\","},
    {"WithoutOptionTheFlagGoesByColor",
     {178, 192, 220, 255},
     kNoneFlag,
     XpmOptionsNone,
     "\". c None\","},
    {"TrueColorSaveLeavesPalettes", {1, 2, 3, 0}, 0, kTrue | kBgra, "\". c #010102020303\","},
    {"TrueColorSaveKeepsTheFlag", {178, 192, 220, 255}, kNoneFlag, kTrue, "\". c None\","},
};

class ToldAlphaTest : public testing::TestWithParam<ToldAlphaCase> {};

TEST_P(ToldAlphaTest, WritesTheLine) {
  const ToldAlphaCase& c = GetParam();
  Bitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(8, 2, 1));
  bitmap.Row(0)[1] = 1;
  // A second, opaque entry, which no option makes "None".
  ASSERT_TRUE(bitmap.SetPalette(std::vector<RgbQuad>{c.entry, {4, 5, 6, 255}}));
  HostScript host;
  host.init_flags = c.init_flags;
  const SaveRun run = Save(&bitmap, L"pic.xpm", host, {}, 0, c.options);
  ASSERT_EQ(run.result, ResultCode::Success);
  const Parts parts = Split(run.stream.written);
  EXPECT_EQ(parts.values_and_colors, (std::vector<std::string>{"\"     2     1   2            1\",",
                                                               c.line, "\"# c #040405050606\","}));
  EXPECT_EQ(parts.rows, "\".#\"\n};\n");
}

INSTANTIATE_TEST_SUITE_P(Entries, ToldAlphaTest, testing::ValuesIn(kToldAlphaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Options that leave a save as it is without them, byte for byte: told alpha
// and the channel order in the byte-coded form, the true-color save for 8-
// and 16-bit bitmaps.
TEST(WriterOptionsTest, OptionsThatDoNotApplyChangeNoByte) {
  struct Image {
    const char* name;
    std::int32_t bits;
    std::vector<std::uint8_t> bytes;  // 2 by 2
    std::int32_t colors;
    XpmOptions options;
  };
  const std::vector<std::uint8_t> rgba = {178, 192, 220, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Image images[] = {
      {"PaletteTrueColorSave", 8, {0, 1, 2, 1}, 3, kTrue | kBgra},
      {"SixteenBits", 16, {1, 2, 3, 4, 5, 6, 7, 8}, 0, XpmOptionsKnown},
      {"ByteCoded24ToldAlpha", 24, {178, 192, 220, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, kTold | kBgra},
      {"ByteCoded32ToldAlpha", 32, rgba, 0, kTold | kBgra | XpmOptionTrueColorLoad},
  };
  for (const Image& image : images) {
    for (const std::uint32_t flags : {0u, kNoneFlag}) {
      SCOPED_TRACE(testing::Message() << image.name << ", flags " << flags);
      Bitmap bitmap;
      Fill(bitmap, image.bits, 2, 2, image.bytes, image.colors);
      HostScript host;
      host.init_flags = flags;
      const SaveRun plain = Save(&bitmap, L"pic.xpm", host);
      const SaveRun with = Save(&bitmap, L"pic.xpm", host, {}, 0x11, image.options);
      ASSERT_EQ(plain.result, ResultCode::Success);
      ASSERT_EQ(with.result, ResultCode::Success);
      EXPECT_EQ(with.stream.written, plain.stream.written);
      EXPECT_EQ(with.host.rows_asked, (std::vector<std::uint32_t>{0, 1}));
    }
  }
}

// A small true-color image, byte for byte: colors numbered as they first
// appear, one character each, #rrggbb; each pass asks for every row.
TEST(WriterOptionsTest, TrueColorExampleByteForByte) {
  Bitmap bitmap;
  Fill(bitmap, 24, 3, 2,
       {255, 0, 0, 0, 255, 0, 255, 0, 0,  //
        0, 0, 255, 255, 0, 0, 0, 255, 0});
  const SaveRun run = Save(&bitmap, L"pic.xpm", {}, {}, 0x11, kTrue);
  ASSERT_EQ(run.result, ResultCode::Success);
  EXPECT_EQ(run.stream.written,
            "/* XPM */\n"
            "static char *pic[] = {\n"
            "/* width height num_colors chars_per_pixel */\n"
            "\"3 2 3 1\",\n"
            "/* colors */\n"
            "\". c #ff0000\",\n"
            "\"# c #00ff00\",\n"
            "\"a c #0000ff\",\n"
            "/* pixels */\n"
            "\".#.\",\n"
            "\"a.#\"\n"
            "};\n");
  EXPECT_EQ(run.host.rows_asked, (std::vector<std::uint32_t>{0, 1, 0, 1}));
  EXPECT_EQ(run.stream.calls, (std::vector<std::string>{"Open(2,3,1)", "Init", "Clean", "Close"}));
  // Header 5, colors 3, pixels comment 1, rows 2 x (quote + 3 pixels), one
  // separator, terminator.
  EXPECT_EQ(run.stream.writes, 19u);
}

// Which color line each pixel gets, by depth, channel order, alpha and the
// None rules.
struct PixelCase {
  const char* name;
  std::int32_t bits;
  std::vector<std::uint8_t> bytes;  // one row
  XpmOptions options;               // besides the true-color save
  std::uint32_t init_flags;
  std::vector<std::string> colors;  // the color lines, values line first
  const char* row;
};

void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

const PixelCase kPixelCases[] = {
    {"RedGreenBlue", 24, {1, 2, 3}, 0, 0, {"\"1 1 1 1\",", "\". c #010203\","}, "."},
    {"BlueGreenRed", 24, {1, 2, 3}, kBgra, 0, {"\"1 1 1 1\",", "\". c #030201\","}, "."},
    {"RgbaOpaque", 32, {1, 2, 3, 255}, 0, 0, {"\"1 1 1 1\",", "\". c #010203\","}, "."},
    {"BgraOpaque", 32, {1, 2, 3, 255}, kBgra, 0, {"\"1 1 1 1\",", "\". c #030201\","}, "."},
    {"Alpha128IsAColor", 32, {1, 2, 3, 128}, 0, 0, {"\"1 1 1 1\",", "\". c #010203\","}, "."},
    {"Alpha127IsNone", 32, {1, 2, 3, 127}, 0, 0, {"\"1 1 1 1\",", "\". c None\","}, "."},
    {"AlphaOnlyDecides",
     32,
     {1, 2, 3, 200, 1, 2, 3, 255, 1, 2, 3, 0},
     0,
     0,
     {"\"3 1 2 1\",", "\". c #010203\",", "\"# c None\","},
     "..#"},
    {"TransparentPixelsShareOneLine",
     32,
     {9, 9, 9, 0, 1, 2, 3, 255, 7, 7, 7, 10, 178, 192, 220, 0},
     kBgra,
     0,
     {"\"4 1 2 1\",", "\". c None\",", "\"# c #030201\","},
     ".#.."},
    {"NoneColorWithFlag",
     24,
     {178, 192, 220, 178, 192, 221},
     0,
     kNoneFlag,
     {"\"2 1 2 1\",", "\". c None\",", "\"# c #b2c0dd\","},
     ".#"},
    {"NoneColorWithFlagBgr",
     24,
     {220, 192, 178},
     kBgra,
     kNoneFlag,
     {"\"1 1 1 1\",", "\". c None\","},
     "."},
    {"NoneColorJoinsTheTransparent",
     32,
     {178, 192, 220, 255, 0, 0, 0, 0},
     0,
     kNoneFlag,
     {"\"2 1 1 1\",", "\". c None\","},
     ".."},
    {"NoneColorWithoutFlag", 24, {178, 192, 220}, 0, 0, {"\"1 1 1 1\",", "\". c #b2c0dc\","}, "."},
    {"NoneColorWithToldAlpha",
     32,
     {178, 192, 220, 255, 178, 192, 220, 0},
     kTold,
     kNoneFlag,
     {"\"2 1 2 1\",", "\". c #b2c0dc\",", "\"# c None\","},
     ".#"},
};

class TrueColorPixelTest : public testing::TestWithParam<PixelCase> {};

TEST_P(TrueColorPixelTest, WritesTheColorLines) {
  const PixelCase& c = GetParam();
  const auto width = static_cast<std::int32_t>(c.bytes.size()) / (c.bits / 8);
  Bitmap bitmap;
  Fill(bitmap, c.bits, width, 1, c.bytes);
  HostScript host;
  host.init_flags = c.init_flags;
  const SaveRun run = Save(&bitmap, L"pic.xpm", host, {}, 0, kTrue | c.options);
  ASSERT_EQ(run.result, ResultCode::Success);
  const Parts parts = Split(run.stream.written);
  EXPECT_EQ(parts.values_and_colors, c.colors);
  EXPECT_EQ(parts.rows, "\"" + std::string(c.row) + "\"\n};\n");
}

INSTANTIATE_TEST_SUITE_P(Pixels, TrueColorPixelTest, testing::ValuesIn(kPixelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 24-bit bitmap of `colors` distinct colors (pixel k has color k), `width`
// pixels a row, the last row filled up with color 0.
void MakeColors(Bitmap& bitmap, std::uint32_t colors, std::int32_t width) {
  const auto height = static_cast<std::int32_t>((colors + static_cast<std::uint32_t>(width) - 1) /
                                                static_cast<std::uint32_t>(width));
  ASSERT_TRUE(bitmap.Allocate(24, width, height));
  std::uint32_t k = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = bitmap.Row(y);
    for (std::int32_t x = 0; x < width; ++x, ++k, row += 3) {
      const std::uint32_t color = k < colors ? k : 0;
      row[0] = static_cast<std::uint8_t>(color >> 16);
      row[1] = static_cast<std::uint8_t>(color >> 8);
      row[2] = static_cast<std::uint8_t>(color);
    }
  }
}

// The fewest characters per pixel for the count: 92 codes of one character,
// 92^2 of two, 92^3 of three. Every code is distinct and of that length (the
// last is that of the ordinal times 93 modulo 92^chars), and the first pixel
// is the code of its color.
TEST(WriterOptionsTest, CharsPerPixelFollowTheColorCount) {
  struct Count {
    std::uint32_t colors;
    std::uint32_t chars;
    const char* last_code;
  };
  const Count counts[] = {{1, 1, "."},      {92, 1, " "},       {93, 2, "#."},      {8464, 2, "~ "},
                          {8465, 3, "#.."}, {778688, 3, " ~ "}, {778689, 4, "#..."}};
  for (const Count& count : counts) {
    SCOPED_TRACE(count.colors);
    Bitmap bitmap;
    MakeColors(bitmap, count.colors, 1024);
    const SaveRun run = Save(&bitmap, L"pic.xpm", {}, {}, 0, kTrue);
    ASSERT_EQ(run.result, ResultCode::Success);
    const Parts parts = Split(run.stream.written);
    ASSERT_EQ(parts.values_and_colors.size(), count.colors + 1);
    char values[64];
    std::snprintf(values, sizeof values, " %u %u\",", count.colors, count.chars);
    EXPECT_TRUE(parts.values_and_colors[0].ends_with(values)) << parts.values_and_colors[0];
    std::set<std::string> codes;
    for (std::size_t k = 1; k < parts.values_and_colors.size(); ++k) {
      const std::string& line = parts.values_and_colors[k];
      const std::string code = line.substr(1, count.chars);
      ASSERT_EQ(line.substr(1 + count.chars, 4), " c #") << line;
      ASSERT_TRUE(codes.insert(code).second) << "code twice: " << line;
    }
    EXPECT_EQ(parts.values_and_colors.back().substr(1, count.chars), count.last_code);
    EXPECT_EQ(parts.rows.substr(0, 1 + count.chars),
              "\"" + parts.values_and_colors[1].substr(1, count.chars));
  }
}

// Both passes run in the order the rows are written: from the last row up
// when row 0 is not the top.
TEST(WriterOptionsTest, BottomUpBitmapIsReadBottomUpTwice) {
  Bitmap bitmap;
  Fill(bitmap, 32, 1, 3, {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255}, 0, 0);
  const SaveRun run = Save(&bitmap, L"pic.xpm", {}, {}, 0, kTrue);
  ASSERT_EQ(run.result, ResultCode::Success);
  EXPECT_EQ(run.host.rows_asked, (std::vector<std::uint32_t>{2, 1, 0, 2, 1, 0}));
  const Parts parts = Split(run.stream.written);
  EXPECT_EQ(parts.values_and_colors[1], "\". c #030303\",");
  EXPECT_EQ(parts.rows, "\".\",\n\"#\",\n\"a\"\n};\n");
}

// A failed row in either pass: ErrorFileFormat whatever the host answered,
// nothing written when it fails in the first pass, the file ending with the
// failed row's opening quote in the second.
TEST(WriterOptionsTest, FailedRowInEitherPass) {
  for (std::size_t fail_at = 0; fail_at < 6; ++fail_at) {
    SCOPED_TRACE(fail_at);
    Bitmap bitmap;
    Fill(bitmap, 24, 2, 3, std::vector<std::uint8_t>(18, 7));
    HostScript host;
    host.fail_rows_at = fail_at;
    host.rows_result = 5;
    const SaveRun run = Save(&bitmap, L"pic.xpm", host, {}, 0, kTrue);
    EXPECT_EQ(run.result, ResultCode::ErrorFileFormat);
    EXPECT_EQ(run.stream.calls,
              (std::vector<std::string>{"Open(2,3,1)", "Init", "Clean", "Close"}));
    EXPECT_EQ(run.host.rows_asked.size(), fail_at + 1);
    if (fail_at < 3) {
      EXPECT_EQ(run.stream.written, "");
    } else {
      EXPECT_TRUE(run.stream.written.ends_with(fail_at == 3 ? "/* pixels */\n\"" : "..\",\n\""))
          << run.stream.written;
    }
  }
}

// A host whose second pass gives other pixels than its first is refused with
// ErrorFileFormat, and the file is left without its end, so that no reader
// takes it for the image: a color the first pass never saw ends the save at
// that pixel; the same colors in another order, at the last row.
TEST(WriterOptionsTest, SecondPassThatDiffersIsRefused) {
  struct Change {
    const char* name;
    std::size_t call;               // the GetRows call whose row changes ...
    std::vector<std::uint8_t> row;  // ... to this
  };
  // Row 0 is 1 2 3 | 4 5 6, row 1 is 4 5 6 | 1 2 3.
  const Change changes[] = {
      {"NewColorInSecondPass", 2, {1, 99, 3, 4, 5, 6}},
      {"NewColorInLastRow", 3, {4, 5, 6, 1, 2, 99}},
      {"KnownColorElsewhere", 3, {1, 2, 3, 1, 2, 3}},
      {"SwappedInSecondPass", 2, {4, 5, 6, 1, 2, 3}},
      {"SwappedInFirstPass", 0, {4, 5, 6, 1, 2, 3}},
      {"ColorOnlyInFirstPass", 1, {4, 5, 6, 9, 9, 9}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Bitmap bitmap;
    Fill(bitmap, 24, 2, 2, {1, 2, 3, 4, 5, 6, 4, 5, 6, 1, 2, 3});
    HostScript host;
    host.change_row = [&change](std::size_t call, std::uint8_t* row, std::size_t bytes) {
      ASSERT_EQ(bytes, change.row.size());
      if (call == change.call) std::copy(change.row.begin(), change.row.end(), row);
    };
    const SaveRun run = Save(&bitmap, L"pic.xpm", host, {}, 0, kTrue);
    EXPECT_EQ(run.result, ResultCode::ErrorFileFormat);
    EXPECT_EQ(run.host.cleans, 1);
    EXPECT_EQ(run.stream.closes, 1);
    EXPECT_EQ(run.stream.written.find("};"), std::string::npos) << run.stream.written;
  }
  // Unchanged, the same host saves the image.
  Bitmap bitmap;
  Fill(bitmap, 24, 2, 2, {1, 2, 3, 4, 5, 6, 4, 5, 6, 1, 2, 3});
  const SaveRun run = Save(&bitmap, L"pic.xpm", {}, {}, 0, kTrue);
  EXPECT_EQ(run.result, ResultCode::Success);
  EXPECT_TRUE(run.stream.written.ends_with("\".#\",\n\"#.\"\n};\n")) << run.stream.written;
}

TEST(WriterOptionsTest, EveryFailedWriteEndsTheSave) {
  Bitmap bitmap;
  Fill(bitmap, 32, 2, 2, {1, 2, 3, 255, 5, 6, 7, 0, 1, 2, 3, 255, 9, 9, 9, 255});
  const SaveRun whole = Save(&bitmap, L"pic.xpm", {}, {}, 0, kTrue);
  ASSERT_EQ(whole.result, ResultCode::Success);
  for (std::size_t n = 0; n < whole.stream.writes; ++n) {
    SCOPED_TRACE(testing::Message() << "write " << n);
    StreamScript stream;
    stream.fail_write_at = n;
    const SaveRun run = Save(&bitmap, L"pic.xpm", {}, stream, 0, kTrue);
    EXPECT_EQ(run.result, ResultCode::ErrorFileWrite);
    EXPECT_EQ(run.stream.writes, n + 1);
    EXPECT_EQ(run.host.cleans, 1);
    EXPECT_EQ(run.stream.closes, 1);
    EXPECT_TRUE(whole.stream.written.starts_with(run.stream.written));
  }
}

// Every allocation of the save may fail: the save answers ErrorNoMemory,
// cleans up and closes the stream. The host's three come first: its stream
// (a failed Open), then the row buffer and the save state (a failed Init).
TEST(WriterOptionsTest, EveryFailedAllocationIsErrorNoMemory) {
  Bitmap bitmap;
  MakeColors(bitmap, 5000, 100);  // the index grows three times
  for (std::size_t n = 0;; ++n) {
    SCOPED_TRACE(n);
    SaveRun run;
    bool failed = false;
    {
      const Quillon::Testing::AllocationScope scope(n);
      run = Save(&bitmap, L"pic.xpm", {}, {}, 0, kTrue);
      failed = scope.Failed();
    }
    if (!failed) {
      EXPECT_EQ(run.result, ResultCode::Success);
      EXPECT_GE(n, 8u);
      break;
    }
    EXPECT_EQ(run.result, n == 0 ? ResultCode::ErrorFileOpen : ResultCode::ErrorNoMemory);
    EXPECT_EQ(run.host.cleans, n >= 3 ? 1 : 0);
    EXPECT_EQ(run.stream.closes, n >= 1 ? 1 : 0);
    if (n >= 3) {
      EXPECT_EQ(run.stream.written, "");
    }
  }
}

// A save to nowhere: a stream that takes every byte and keeps none.
SAVEDISPATCH DiscardingRecord(Bitmap& bitmap) {
  static int stream = 0;
  static KernelCodecsRedirects redirects;
  redirects.Open = [](void*, const wchar_t*, FileMode, FileAccess, FileShare) {
    return reinterpret_cast<KernelStream*>(&stream);
  };
  redirects.Write = [](KernelStream*, const char*, std::uint32_t length) { return length; };
  redirects.Close = [](KernelStream*) { return true; };
  return Quillon::Host::MakeSaveRecord(L"pic.xpm", &redirects, &bitmap);
}

// The save holds the distinct colors and a row, never the image: a tall
// image of few colors takes what a short one takes. The host's stream and
// row delegates allocate nothing past the row buffer.
TEST(WriterOptionsTest, MemoryDoesNotGrowWithTheImage) {
  std::size_t peaks[2] = {};
  const std::int32_t heights[2] = {4, 4096};
  for (int i = 0; i < 2; ++i) {
    Bitmap bitmap;
    ASSERT_TRUE(bitmap.Allocate(32, 1024, heights[i]));
    for (std::int32_t y = 0; y < heights[i]; ++y) {
      for (std::int32_t x = 0; x < 1024; ++x) bitmap.Row(y)[4 * x + (x + y) % 4] = 255;
    }
    SAVEDISPATCH record = DiscardingRecord(bitmap);
    Codec codec(kTrue);
    const Quillon::Testing::AllocationScope scope;
    ASSERT_EQ(codec.fltSave(&record), ToInt(ResultCode::Success));
    peaks[i] = scope.Stats().peak_bytes;
  }
  EXPECT_EQ(peaks[1], peaks[0]);
  EXPECT_LT(peaks[1], std::size_t{64} * 1024);
}

// Millions of colors: the index is a direct table of every color (64 MiB)
// beside the list of the first 2^21 keys when it changes, and never more; a
// hash table of 3 million colors took 104 MiB at its peak. Each allocation
// near the end (the keys, the direct table, the list its color lines are
// written from) may fail: the save answers ErrorNoMemory.
TEST(WriterOptionsTest, MillionsOfColorsTakeAtMostTheDirectTable) {
  Bitmap bitmap;
  MakeColors(bitmap, 3'000'000, 2000);
  SAVEDISPATCH record = DiscardingRecord(bitmap);
  Codec codec(kTrue);
  std::size_t allocations = 0;
  {
    const Quillon::Testing::AllocationScope scope;
    ASSERT_EQ(codec.fltSave(&record), ToInt(ResultCode::Success));
    EXPECT_LE(scope.Stats().peak_bytes, (std::size_t{72} << 20) + (64 << 10));
    allocations = scope.Stats().nothrow_calls;
  }
  for (std::size_t n = allocations - 4; n < allocations; ++n) {
    SCOPED_TRACE(n);
    const Quillon::Testing::AllocationScope scope(n);
    EXPECT_EQ(codec.fltSave(&record), ToInt(ResultCode::ErrorNoMemory));
    EXPECT_TRUE(scope.Failed());
  }
}

// The file is C source: with codes that use every character of the
// alphabet, GCC and Clang take it with trigraphs on (C89) and warn of none.
TEST(WriterOptionsTest, CodesMakeValidCWithoutTrigraphs) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("xpm_codes_" + std::to_string(::getpid()) + ".xpm");
  Bitmap bitmap;
  MakeColors(bitmap, 8465, 128);
  ASSERT_EQ(Quillon::Testing::SaveFile(path.string(), bitmap, 0, kTrue), 1);
  for (const char* compiler : {"gcc", "clang"}) {
    if (!Quillon::Testing::HaveTool(compiler)) {
      ADD_FAILURE() << compiler << " not found (scripts/install_deps.sh installs it)";
      continue;
    }
    const std::string command = std::string(compiler) +
                                " -x c -std=c89 -Wtrigraphs -Werror -fsyntax-only '" +
                                path.string() + "'";
    EXPECT_EQ(Quillon::Testing::RunShell(command), 0) << compiler;
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace
