// SPDX-License-Identifier: MIT
// The load options, each through the codec: every file loaded without the
// option (the codec's plain answer) and with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/scripted_stream.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/test_util.h"
#include "tests/support/xpm_text.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using namespace Quillon::Testing::Results;
using Quillon::Kernel::RgbQuad;
using Quillon::Testing::LoadRun;
using Quillon::Testing::RunLoad;

// A one-row image that uses each of its color lines once, in order; codes
// are the letters from 'a'.
std::string PaletteFile(const std::vector<std::string>& values) {
  std::string text = "/* XPM */\n\"" + std::to_string(values.size()) + " 1 " +
                     std::to_string(values.size()) + " 1\",\n";
  std::string row;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const char code = static_cast<char>('a' + i);
    text += "\"" + std::string(1, code) + " " + values[i] + "\",\n";
    row += code;
  }
  return text + "\"" + row + "\"\n};\n";
}

void ExpectPalette(const LoadRun& run, const std::vector<RgbQuad>& palette) {
  EXPECT_EQ(run.result, kSuccess);
  ASSERT_EQ(run.palette.size(), palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(run.palette[i].rgbRed, palette[i].rgbRed);
    EXPECT_EQ(run.palette[i].rgbGreen, palette[i].rgbGreen);
    EXPECT_EQ(run.palette[i].rgbBlue, palette[i].rgbBlue);
    EXPECT_EQ(run.palette[i].rgbReserved, palette[i].rgbReserved);
  }
}

// A color line's entry without the option and with it.
struct EntryCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<RgbQuad> without;
  std::vector<RgbQuad> with;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// X11's colors: every name takes X11's value, the codec's own table answering
// only the names X11 lacks.
const EntryCase kX11Cases[] = {
    {"Gray", {"c gray"}, {{126, 126, 126, 0}}, {{190, 190, 190, 0}}},
    {"GreyAsMonoPair", {"m Grey"}, {{126, 126, 126, 0}}, {{190, 190, 190, 0}}},
    {"LightGrayOfWords", {"c light gray"}, {{168, 168, 168, 0}}, {{211, 211, 211, 0}}},
    {"DarkOliveGreenOfWords", {"c dark olive green"}, {{85, 86, 47, 0}}, {{85, 107, 47, 0}}},
    {"NavyTanOrange",
     {"c navy", "c tan", "c orange"},
     {{35, 35, 117, 0}, {222, 184, 135, 0}, {255, 135, 0, 0}},
     {{0, 0, 128, 0}, {210, 180, 140, 0}, {255, 165, 0, 0}}},
    {"SameInBoth",
     {"c Red", "c white"},
     {{255, 0, 0, 0}, {255, 255, 255, 0}},
     {{255, 0, 0, 0}, {255, 255, 255, 0}}},
    {"X11Only", {"c SteelBlue1"}, {{99, 184, 255, 0}}, {{99, 184, 255, 0}}},
    {"OwnOnly",
     {"c Transparent", "c MediumGoldenrod"},
     {{0, 0, 1, 0}, {209, 193, 102, 0}},
     {{0, 0, 1, 0}, {209, 193, 102, 0}}},
    {"Neither", {"c SteelBlue5"}, {{255, 0, 0, 0}}, {{255, 0, 0, 0}}},
    {"HexAndNone",
     {"c #808080", "c None"},
     {{128, 128, 128, 0}, {178, 192, 220, 0}},
     {{128, 128, 128, 0}, {178, 192, 220, 0}}},
};

class X11ColorsTest : public testing::TestWithParam<EntryCase> {};

TEST_P(X11ColorsTest, PaletteWithoutAndWith) {
  const EntryCase& c = GetParam();
  const std::string text = PaletteFile(c.lines);
  ExpectPalette(RunLoad(text, c.lines.size()), c.without);
  ExpectPalette(RunLoad(text, c.lines.size(), XpmOptionX11Colors), c.with);
}

INSTANTIATE_TEST_SUITE_P(Cases, X11ColorsTest, testing::ValuesIn(kX11Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Told alpha: rgbReserved 255 for a color and 0 for "None" in any letter case,
// where without the option every entry has 0 and "None" is only its color.
const EntryCase kToldAlphaCases[] = {
    {"NoneAndColor",
     {"c None", "c #FF0000"},
     {{178, 192, 220, 0}, {255, 0, 0, 0}},
     {{178, 192, 220, 0}, {255, 0, 0, 255}}},
    {"NoneInAnyCase",
     {"c none", "c NONE", "m nOnE"},
     {{178, 192, 220, 0}, {178, 192, 220, 0}, {178, 192, 220, 0}},
     {{178, 192, 220, 0}, {178, 192, 220, 0}, {178, 192, 220, 0}}},
    // A real pixel of the None color stays a color.
    {"NoneColorInHex",
     {"c #B2C0DC", "c None"},
     {{178, 192, 220, 0}, {178, 192, 220, 0}},
     {{178, 192, 220, 255}, {178, 192, 220, 0}}},
    // The pair that gives the color decides: here the 'c' pair after "None".
    {"NoneOverriddenByC",
     {"m None c #000000", "c None"},
     {{0, 0, 0, 0}, {178, 192, 220, 0}},
     {{0, 0, 0, 255}, {178, 192, 220, 0}}},
    {"ColorOverriddenByNone",
     {"m #000000 c None", "c red"},
     {{178, 192, 220, 0}, {255, 0, 0, 0}},
     {{178, 192, 220, 0}, {255, 0, 0, 255}}},
    // A line of 's' pairs gives no color: black, opaque.
    {"SOnlyLine",
     {"s background", "c None"},
     {{0, 0, 0, 0}, {178, 192, 220, 0}},
     {{0, 0, 0, 255}, {178, 192, 220, 0}}},
    {"NamedColor", {"c gray"}, {{126, 126, 126, 0}}, {{126, 126, 126, 255}}},
};

class ToldAlphaTest : public testing::TestWithParam<EntryCase> {};

TEST_P(ToldAlphaTest, PaletteWithoutAndWith) {
  const EntryCase& c = GetParam();
  // The row uses only the last line's code, which always defines one.
  std::string text = PaletteFile(c.lines);
  const std::size_t row = text.rfind("\n\"");
  const char last = static_cast<char>('a' + c.lines.size() - 1);
  text = text.substr(0, row) + "\n\"" + std::string(c.lines.size(), last) + "\"\n};\n";
  ExpectPalette(RunLoad(text, c.lines.size()), c.without);
  ExpectPalette(RunLoad(text, c.lines.size(), XpmOptionToldAlpha), c.with);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToldAlphaTest, testing::ValuesIn(kToldAlphaCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The two options together: X11's value, told alpha; the rows the same.
TEST(LoadOptionsTest, X11ColorsAndToldAlphaTogether) {
  const std::string text = PaletteFile({"c gray", "c None"});
  const LoadRun plain = RunLoad(text, 2);
  const LoadRun both = RunLoad(text, 2, XpmOptionX11Colors | XpmOptionToldAlpha);
  ExpectPalette(both, {{190, 190, 190, 255}, {178, 192, 220, 0}});
  ASSERT_EQ(both.rows.size(), 1u);
  EXPECT_EQ(both.rows[0].bytes, plain.rows[0].bytes);
}

// True color, loaded: each file without the option (the codec's plain
// answer) and with it.
struct TrueColorCase {
  const char* name;
  std::string text;
  std::size_t width;
  std::int32_t without;                             // the result without the option
  std::vector<std::array<std::uint8_t, 4>> pixels;  // with it; empty: as without
};

void PrintTo(const TrueColorCase& c, std::ostream* os) { *os << c.name; }

TrueColorCase OrdinaryCase(const char* name, std::int32_t width, std::int32_t height,
                           std::int32_t cpp, std::uint32_t colors, std::int32_t without) {
  Quillon::Testing::TrueColorFile file = Quillon::Testing::TrueColorXpm(width, height, cpp, colors);
  return {name, std::move(file.text), static_cast<std::size_t>(width), without,
          std::move(file.pixels)};
}

// The same file with "#B2C0DC", opaque, in place of each "None".
TrueColorCase WithoutNone(TrueColorCase c) {
  for (std::size_t at; (at = c.text.find(" c None\"")) != std::string::npos;) {
    c.text.replace(at, 8, " c #B2C0DC\"");
  }
  for (auto& pixel : c.pixels) pixel[3] = 255;
  c.name = "Colors300TwoCharsWithoutNone";
  return c;
}

const TrueColorCase kTrueColorCases[] = {
    // Read in the byte-coded form without the option, every one of them
    // fails at a code no color line defined.
    OrdinaryCase("Colors257OneCharRepeatedCodes", 20, 13, 1, 257, kFileRead),
    OrdinaryCase("Colors300TwoChars", 20, 15, 2, 300, kFileRead),
    WithoutNone(OrdinaryCase("", 20, 15, 2, 300, kFileRead)),
    OrdinaryCase("Colors1770ThreeChars", 59, 30, 3, 1770, kFileRead),
    OrdinaryCase("Colors600SevenChars", 30, 20, 7, 600, kFileRead),
    // Seven characters a code were never read without the option.
    OrdinaryCase("Colors300EightCharsRefused", 4, 4, 8, 300, kFileRead),
    // The written byte-coded form and palettes load as without the option.
    {"ByteCodedAsWritten",
     Quillon::Testing::TwoCharXpm("2 1 65535 2", {Quillon::Testing::Spell({1, 2, 3, 4})}),
     4,
     kSuccess,
     {}},
    {"Palette256",
     Quillon::Testing::TwoCharXpm("2 1 256 2", {Quillon::Testing::Spell({1, 255})}),
     2,
     kSuccess,
     {}},
};

class TrueColorLoadTest : public testing::TestWithParam<TrueColorCase> {};

TEST_P(TrueColorLoadTest, RowsWithoutAndWith) {
  const TrueColorCase& c = GetParam();
  const bool true_color = !c.pixels.empty();
  const LoadRun without = RunLoad(c.text, c.width * (true_color ? 2 : 1));
  EXPECT_EQ(without.result, c.without);
  const LoadRun with = RunLoad(c.text, c.width * (true_color ? 4 : 1), XpmOptionTrueColorLoad);
  if (std::string_view(c.name).ends_with("Refused")) {
    EXPECT_EQ(with.result, kUnsupported);
    EXPECT_EQ(with.failure.cause, XpmLoadFailureCause::NoValuesLine);
    return;
  }
  ASSERT_EQ(with.result, kSuccess);
  // XpmRowOpaque on every row of a true-color file without a "None" line;
  // never without the option, nor on palette and byte-coded rows.
  const bool opaque = true_color && std::none_of(c.pixels.begin(), c.pixels.end(),
                                                 [](const auto& pixel) { return pixel[3] == 0; });
  for (const auto& row : without.rows) EXPECT_EQ(row.flags & XpmRowOpaque, 0u);
  for (const auto& row : with.rows) {
    EXPECT_EQ((row.flags & XpmRowOpaque) != 0, opaque) << "row " << row.row;
  }
  if (!true_color) {
    ASSERT_EQ(with.rows.size(), without.rows.size());
    for (std::size_t r = 0; r < with.rows.size(); ++r) {
      EXPECT_EQ(with.rows[r].bytes, without.rows[r].bytes);
    }
    EXPECT_EQ(with.palette_set, without.palette_set);
    return;
  }
  EXPECT_FALSE(with.palette_set);
  EXPECT_TRUE(with.palette_cleared);
  std::size_t i = 0;
  for (const auto& row : with.rows) {
    for (std::size_t x = 0; x < c.width; ++x, ++i) {
      ASSERT_LT(i, c.pixels.size());
      const std::array<std::uint8_t, 4> got = {row.bytes[4 * x], row.bytes[4 * x + 1],
                                               row.bytes[4 * x + 2], row.bytes[4 * x + 3]};
      ASSERT_EQ(got, c.pixels[i]) << "pixel " << i;
    }
  }
  EXPECT_EQ(i, c.pixels.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, TrueColorLoadTest, testing::ValuesIn(kTrueColorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Blue, green, red and alpha with XpmOptionChannelsBgra; alone it changes
// nothing.
TEST(TrueColorLoadTest, ChannelsInTheHostsOrder) {
  const Quillon::Testing::TrueColorFile file = Quillon::Testing::TrueColorXpm(30, 10, 2, 300);
  const LoadRun bgra = RunLoad(file.text, 120, XpmOptionTrueColorLoad | XpmOptionChannelsBgra);
  ASSERT_EQ(bgra.result, kSuccess);
  for (std::size_t i = 0; i < file.pixels.size(); ++i) {
    const auto& want = file.pixels[i];
    const std::uint8_t* got = bgra.rows[i / 30].bytes.data() + 4 * (i % 30);
    ASSERT_EQ((std::array<std::uint8_t, 4>{got[2], got[1], got[0], got[3]}), want) << i;
  }
  EXPECT_EQ(RunLoad(file.text, 60, XpmOptionChannelsBgra).result, kFileRead);
}

// Under the option a true-color file's failures are told as a palette
// file's are; a hostile color count costs no memory up front.
TEST(TrueColorLoadTest, FailuresAndHostileCounts) {
  using Cause = XpmLoadFailureCause;
  // 300 color lines: "aa" (or "aaa") red, "bb" None, then codes of capitals.
  const auto file = [](const char* size, std::size_t cpp) {
    std::string text = "\"" + std::string(size) + " 300 " + std::to_string(cpp) + "\" \"" +
                       std::string(cpp, 'a') + " c red\" \"" + std::string(cpp, 'b') + " c None\"";
    for (int i = 2; i < 300; ++i) {
      std::string code(cpp, 'A');
      code[0] = static_cast<char>('A' + i / 26);
      code[cpp - 1] = static_cast<char>('A' + i % 26);
      text += " \"" + code + " c #123456\"";
    }
    return text + " ";
  };
  struct {
    std::string text;
    Cause cause;
    std::int32_t row;
    std::int32_t pixel;
    std::string code;
  } cases[] = {
      {file("3 2", 3) + "\"aaabbbaaa\" \"aaaxyz", Cause::UndefinedCode, 1, 1, "xyz"},
      {file("3 2", 3) + "\"aaabbbaaa\" \"aaab", Cause::DataEnded, 1, 1, ""},
      {file("3 2", 3) + "\"aaabbbaaa\"", Cause::DataEnded, 1, -1, ""},
      // A short row meets its closing quote, which starts a code.
      {file("3 1", 3) + "\"aaa\" \"zz\"", Cause::UndefinedCode, 0, 1, "\" \""},
      {file("3 1", 2) + "\"aa\xE9\xE9", Cause::UndefinedCode, 0, 1, "\xE9\xE9"},
      {file("3 1", 1) + "\"abc", Cause::UndefinedCode, 0, 2, "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const LoadRun run = RunLoad(c.text, 4, XpmOptionTrueColorLoad);
    EXPECT_EQ(run.result, kFileRead);
    EXPECT_EQ(run.failure.cause, c.cause);
    EXPECT_EQ(run.failure.row, c.row);
    EXPECT_EQ(run.failure.pixel, c.pixel);
    EXPECT_EQ(std::string(run.failure.code, static_cast<std::size_t>(run.failure.codeLength)),
              c.code);
  }
  for (const char* values : {"1 1 4294967294 3", "1 1 4000000000 7", "1 1 1000000 2"}) {
    SCOPED_TRACE(values);
    const Quillon::Testing::AllocationScope scope;
    const LoadRun run =
        RunLoad("\"" + std::string(values) + "\" \"aaaaaaa c red\"", 4, XpmOptionTrueColorLoad);
    EXPECT_EQ(run.result, kFileRead);
    EXPECT_EQ(run.failure.cause, Cause::TooFewColorLines);
    EXPECT_EQ(run.failure.colorLine, 1);
    EXPECT_LT(scope.Stats().peak_bytes, std::size_t{1} << 20);
  }
}

// What the information request answers, without the option and with it.
TEST(TrueColorLoadTest, InformationAnswersWhatTheLoadDelivers) {
  struct {
    const char* values;
    std::int32_t without;  // bits per pixel, or 0 for ErrorFileFormat
    std::int32_t with;
  } cases[] = {
      {"4 2 300 2", 16, 32},        {"4 2 70000 3", 24, 32},      {"4 2 65535 2", 16, 16},
      {"4 2 16777215 2", 24, 24},   {"4 2 4294967295 2", 32, 32}, {"4 2 65535 3", 16, 32},
      {"4 2 256 2", 8, 8},          {"4 2 300 8", 16, 0},         {"4 2 300 7", 16, 32},
      {"30000 30000 300 2", 16, 0},  // 3.6 GB of rows at 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    for (const XpmOptions options : {XpmOptionsNone, XpmOptionTrueColorLoad}) {
      const std::int32_t want = options == XpmOptionsNone ? c.without : c.with;
      Quillon::Host::StreamScript script;
      script.data = "/* XPM */\n\"" + std::string(c.values) + "\"\n";
      const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
      FILEINFO info;
      INFODISPATCH record = Quillon::Host::MakeInfoRecord(&info, nullptr, &redirects);
      record.fd = redirects.Open(redirects.pContext, L"x.xpm", FileMode::Open, FileAccess::Read,
                                 FileShare::Read);
      Codec codec(options);
      const std::int32_t result = codec.fltInfo(&record);
      (void)redirects.Close(record.fd);
      EXPECT_EQ(result, want == 0 ? kFileFormat : kSuccess) << options;
      if (want != 0) {
        EXPECT_EQ(info.BitsPerPixel, want) << options;
      }
    }
  }
}

}  // namespace
