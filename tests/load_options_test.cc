// SPDX-License-Identifier: MIT
// The load options, each through the codec: every file loaded without the
// option (the codec's plain answer) and with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "quillon-xpm/codec/codec.h"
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
    {"SameInBoth", {"c Red", "c white"}, {{255, 0, 0, 0}, {255, 255, 255, 0}},
     {{255, 0, 0, 0}, {255, 255, 255, 0}}},
    {"X11Only", {"c SteelBlue1"}, {{99, 184, 255, 0}}, {{99, 184, 255, 0}}},
    {"OwnOnly", {"c Transparent", "c MediumGoldenrod"}, {{0, 0, 1, 0}, {209, 193, 102, 0}},
     {{0, 0, 1, 0}, {209, 193, 102, 0}}},
    {"Neither", {"c SteelBlue5"}, {{255, 0, 0, 0}}, {{255, 0, 0, 0}}},
    {"HexAndNone", {"c #808080", "c None"}, {{128, 128, 128, 0}, {178, 192, 220, 0}},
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
    {"NoneAndColor", {"c None", "c #FF0000"}, {{178, 192, 220, 0}, {255, 0, 0, 0}},
     {{178, 192, 220, 0}, {255, 0, 0, 255}}},
    {"NoneInAnyCase", {"c none", "c NONE", "m nOnE"},
     {{178, 192, 220, 0}, {178, 192, 220, 0}, {178, 192, 220, 0}},
     {{178, 192, 220, 0}, {178, 192, 220, 0}, {178, 192, 220, 0}}},
    // A real pixel of the None color stays a color.
    {"NoneColorInHex", {"c #B2C0DC", "c None"}, {{178, 192, 220, 0}, {178, 192, 220, 0}},
     {{178, 192, 220, 255}, {178, 192, 220, 0}}},
    // The pair that gives the color decides: here the 'c' pair after "None".
    {"NoneOverriddenByC", {"m None c #000000", "c None"}, {{0, 0, 0, 0}, {178, 192, 220, 0}},
     {{0, 0, 0, 255}, {178, 192, 220, 0}}},
    {"ColorOverriddenByNone", {"m #000000 c None", "c red"}, {{178, 192, 220, 0}, {255, 0, 0, 0}},
     {{178, 192, 220, 0}, {255, 0, 0, 255}}},
    // A line of 's' pairs gives no color: black, opaque.
    {"SOnlyLine", {"s background", "c None"}, {{0, 0, 0, 0}, {178, 192, 220, 0}},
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

}  // namespace
