// SPDX-License-Identifier: MIT
#include "reader/loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/scripted_stream.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/test_util.h"
#include "tests/support/xpm_text.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::StreamScript;
using Quillon::Kernel::RgbQuad;
using Quillon::Testing::AllocationScope;
using Quillon::Testing::LoadRun;
using Quillon::Testing::RunLoad;
using Quillon::Testing::Spell;
using Quillon::Testing::TwoCharXpm;
using Quillon::Testing::Xpm;

using Bytes = std::vector<std::uint8_t>;

using namespace Quillon::Testing::Results;

// An empty list gives 0, which is what a load expected to fail before its first row passes as its
// row size; otherwise the first row stands for the rest, so the expected rows of one case need
// equal lengths.
std::size_t RowBytes(const std::vector<Bytes>& rows) { return rows.empty() ? 0 : rows[0].size(); }

// Drops the row numbers and flags, so that one comparison against plain byte vectors covers the
// pixel data; ExpectCleanRun checks the parts left out here.
std::vector<Bytes> RowBytesOf(const LoadRun& run) {
  std::vector<Bytes> rows;
  for (const auto& row : run.rows) rows.push_back(row.bytes);
  return rows;
}

// Every row carries 3; the first adds 4 and the last adds 8. With height 16 this gives 7 for row
// 0, 3 for rows 1 to 14 and 11 for row 15; with height 1 the single row is both first and last and
// gets 15.
std::uint32_t Flags(std::int32_t row, std::int32_t height) {
  std::uint32_t flags = 3;
  if (row == 0) flags |= 4;
  if (row == height - 1) flags |= 8;
  return flags;
}

// What a load gives, whatever the result: the stream opened and closed once,
// rows numbered from 0 in order with their flags.
void ExpectCleanRun(const LoadRun& run, std::int32_t height) {
  // A refused open is the one outcome this helper does not fit, since nothing is closed then;
  // RefusedOpenReturnsFileOpenWithoutClose checks its counts by itself.
  EXPECT_EQ(run.script.opens, 1);
  EXPECT_EQ(run.script.closes, 1);
  // Covers only the rows that arrived, so an empty list passes and callers check the row count
  // themselves. The height is the one the file declares: a load of height 2 that ends after one
  // row must show flags 7 there, without the 8 of a last row.
  for (std::size_t i = 0; i < run.rows.size(); ++i) {
    const auto r = static_cast<std::int32_t>(i);
    EXPECT_EQ(run.rows[i].row, r);
    EXPECT_EQ(run.rows[i].flags, Flags(r, height)) << "row " << r;
  }
}

// Takes one ordinary palette file through the whole load and checks each output with literal
// values. The blank is the first color line and so byte 0, the dot the second and so byte 1.
TEST(LoaderTest, WorkedLoadOfSixteenBySixteenTwoColors) {
  std::vector<std::string> rows;
  std::vector<Bytes> expected;
  for (int r = 0; r < 16; ++r) {
    std::string row;
    Bytes bytes;
    for (int x = 0; x < 16; ++x) {
      // The pattern moves by one column per row: row 0 has dots at 0, 3, 6 and so on, row 1 at 2,
      // 5, 8. Neighbouring rows therefore differ, and a row delivered twice in succession would be
      // noticed.
      const bool dot = (x + r) % 3 == 0;
      row += dot ? '.' : ' ';
      bytes.push_back(dot ? 1 : 0);
    }
    rows.push_back(row);
    expected.push_back(bytes);
  }
  std::string text =
      "/* XPM */\nstatic char *worked[] = {\n\"16 16 2 1\",\n\"  c None\",\n"
      "\". c #FF0000\",\n";
  for (const std::string& row : rows) text += "\"" + row + "\",\n";
  text += "};\n";

  const LoadRun run = RunLoad(text, 16);
  EXPECT_EQ(run.result, kSuccess);
  EXPECT_TRUE(run.palette_set);
  // Must be an assertion that ends the test, because the lines below index both entries.
  ASSERT_EQ(run.palette.size(), 2u);
  EXPECT_EQ(run.palette[0].rgbRed, 178);
  EXPECT_EQ(run.palette[0].rgbGreen, 192);
  EXPECT_EQ(run.palette[0].rgbBlue, 220);
  EXPECT_EQ(run.palette[1].rgbRed, 255);
  EXPECT_EQ(run.palette[1].rgbGreen, 0);
  EXPECT_EQ(run.palette[1].rgbBlue, 0);
  EXPECT_EQ(run.palette[0].rgbReserved, 0);
  EXPECT_EQ(RowBytesOf(run), expected);
  ASSERT_EQ(run.rows.size(), 16u);
  // Spelled as numbers and not through Flags, so that a mistake in that helper cannot hide here: 7
  // is 3 + 4, 3 is a middle row and 11 is 3 + 8.
  EXPECT_EQ(run.rows.front().flags, 7u);
  EXPECT_EQ(run.rows[1].flags, 3u);
  EXPECT_EQ(run.rows.back().flags, 11u);
  ExpectCleanRun(run, 16);
  // The expected list has no entry for reading, although the file was read; reads are counted in a
  // field of their own, which StopTest uses. The comparison is exact, so one more seek or a
  // changed order fails the test.
  EXPECT_EQ(run.script.calls,
            (std::vector<std::string>{"Open(3,1,1)", "Seek(0,2)", "Seek(0,0)", "Close"}));
  EXPECT_EQ(run.script.opened_name, L"test.xpm");
}

// Loads of small files: the result and the rows that reach the callback.
struct LoadCase {
  const char* name;
  std::string text;
  std::int32_t result;
  // The rows delivered before the load ended, whatever its result. A failing case can list some:
  // SecondRowTooShort expects row 0 as {0, 1, 0} and then the read error.
  std::vector<Bytes> rows;
  // Used only for the flags of delivered rows. A case must set it when the file is higher than one
  // row and at least one row arrives; RowTooShort declares two rows but delivers none, so it can
  // leave the default.
  std::int32_t height = 1;
};

// Pads seven characters of valid values with blanks, so length 80 means 73 blanks. The numbers
// stay the same and only the length decides the result: 80 loads, 81 is an invalid header. A
// length below 7 would cut the values themselves.
std::string ValuesOfLength(std::size_t length) {
  std::string values = "1 1 1 1";
  values.resize(length, ' ');
  return values;
}

// Limits come in pairs on both sides of the edge: width 32767 loads and 32768 is unsupported,
// seven characters per pixel load and eight do not. When a code is defined twice the later color
// line wins: with a, b, a as codes 0, 1, 2 the row "bab" gives 1, 2, 1. In byte-coded files the
// codes become output bytes directly, so "..#a.b" is read as three codes and gives 0, 66, 3.
const LoadCase kLoadCases[] = {
    // Values line.
    {"Values80Characters", Xpm(ValuesOfLength(80), {"a c #000000", "a"}), kSuccess, {{0}}},
    {"Values81Characters", Xpm(ValuesOfLength(81), {"a c #000000", "a"}), kInvalidHeader, {}},
    {"NoQuoteAtAll", "/* XPM */ static char *x[] = {};", kInvalidHeader, {}},
    {"ValuesNeverClosed", "/* XPM */ \"1 1 1 1", kInvalidHeader, {}},
    {"EmptyFile", "", kInvalidHeader, {}},
    {"HotspotIgnored", Xpm("2 1 1 1 0 0", {"a c #000000", "aa"}), kSuccess, {{0, 0}}},
    {"NoOpeningCommentNeeded", "\"1 1 1 1\" \"a c #000000\" \"a\"", kSuccess, {{0}}},
    {"ZeroColors", Xpm("1 1 0 1", {"a"}), kUnsupported, {}},
    {"OnlyWidthAndHeight", Xpm("1 1", {"a"}), kUnsupported, {}},
    {"ZeroCharsPerPixel", Xpm("1 1 1 0", {"a c #000000", "a"}), kUnsupported, {}},
    {"NegativeCharsPerPixel", Xpm("1 1 1 -1", {"a c #000000", "a"}), kUnsupported, {}},
    {"EightCharsPerPixel", Xpm("1 1 1 8", {"abcdefgh c #000000", "abcdefgh"}), kUnsupported, {}},
    {"SevenCharsPerPixel", Xpm("1 1 1 7", {"abcdefg c #000000", "abcdefg"}), kSuccess, {{0}}},
    {"WidthZero", Xpm("0 1 1 1", {"a c #000000", ""}), kUnsupported, {}},
    {"HeightZero", Xpm("1 0 1 1", {"a c #000000"}), kUnsupported, {}},
    {"WidthNegative", Xpm("-3 1 1 1", {"a c #000000", "a"}), kUnsupported, {}},
    {"HeightNegative", Xpm("1 -3 1 1", {"a c #000000", "a"}), kUnsupported, {}},
    {"Width32768", Xpm("32768 1 1 1", {"a c #000000", "a"}), kUnsupported, {}},
    {"Height32768", Xpm("1 32768 1 1", {"a c #000000", "a"}), kUnsupported, {}},
    {"WidthSaturatedFromHuge", Xpm("99999999999 1 1 1", {"a c #000000", "a"}), kUnsupported, {}},
    {"Width32767",
     Xpm("32767 1 1 1", {"a c #000000", std::string(32767, 'a')}),
     kSuccess,
     {Bytes(32767, 0)}},
    // Byte-coded decoding: each two-character code gives one byte, in order.
    {"ByteCodedThreeBytesInOrder",
     TwoCharXpm("1 1 16777215 2", {"..#a.b"}),
     kSuccess,
     {{0, 66, 3}}},
    {"ByteCodedTwoPixels",
     TwoCharXpm("2 1 65535 2", {Spell({1, 2, 254, 255})}),
     kSuccess,
     {{1, 2, 254, 255}}},
    {"ByteCodedIgnoresCharsPerPixel",
     TwoCharXpm("1 1 65535 1", {Spell({9, 200})}),
     kSuccess,
     {{9, 200}}},
    {"ByteCodedUnknownCode", TwoCharXpm("1 1 65535 2", {"..!!"}), kFileRead, {}},
    {"ByteCodedEndsInsidePixel", TwoCharXpm("1 1 65535 2", {}) + "\"..#", kFileRead, {}},
    {"ByteCodedTooFewColorLines", Xpm("1 1 300 2", {".. c #000000", "...."}), kFileRead, {}},
    // Row strings.
    {"ExtraCharactersSkipped",
     Xpm("2 2 2 1", {"a c #000000", "b c #FFFFFF", "abXYZ", "ba"}),
     kSuccess,
     {{0, 1}, {1, 0}},
     2},
    {"RowTooShort", Xpm("3 2 2 1", {"a c #000000", "b c #FFFFFF", "ab", "bab"}), kFileRead, {}},
    {"SecondRowTooShort",
     Xpm("3 2 2 1", {"a c #000000", "b c #FFFFFF", "aba", "b"}),
     kFileRead,
     {{0, 1, 0}},
     2},
    {"LastRowFollowedByBrace",
     "/* XPM */\nstatic char *x[] = {\n\"2 1 2 1\",\n\"a c #000000\",\n\"b c #FFFFFF\",\n\"ab\"};",
     kSuccess,
     {{0, 1}}},
    {"LastRowFollowedByMoreStrings",
     Xpm("2 1 2 1", {"a c #000000", "b c #FFFFFF", "ab", "??", "also ignored"}),
     kSuccess,
     {{0, 1}}},
    {"RowsWithoutCommas",
     "/* XPM */\nstatic char *x[] = {\n\"2 3 2 1\"\n\"a c #000000\"\n\"b c #FFFFFF\"\n"
     "\"ab\"\n\"ba\"\n\"bb\"\n};\n",
     kSuccess,
     {{0, 1}, {1, 0}, {1, 1}},
     3},
    {"RowsBackToBack",
     "\"2 2 2 1\"\"a c #000000\"\"b c #FFFFFF\"\"ab\"\"ba\"",
     kSuccess,
     {{0, 1}, {1, 0}},
     2},
    {"EndOfDataRightAfterLastPixels",
     "\"2 1 2 1\" \"a c #000000\" \"b c #FFFFFF\" \"ab",
     kSuccess,
     {{0, 1}}},
    {"EndOfDataBeforeSecondRow", Xpm("1 2 1 1", {"a c #000000", "a"}), kFileRead, {{0}}, 2},
    {"EndOfDataInsideRow", "\"3 1 1 1\" \"a c #000000\" \"aa", kFileRead, {}},
    {"UndefinedPixelCode", Xpm("2 2 1 1", {"a c #000000", "aa", "ab"}), kFileRead, {{0, 0}}, 2},
    {"TwoCharCodesWithSpaces",
     Xpm("3 1 2 2", {"   c None", ". c #FF0000", "  . . "}),
     kSuccess,
     {{0, 1, 1}}},
    {"CommentOpenerInsideRowIsPixelData",
     Xpm("3 1 3 1", {"/ c #000000", "* c #FFFFFF", "a c #FF0000", "/*a"}),
     kSuccess,
     {{0, 1, 2}}},
    {"CommentsBetweenStrings",
     "/* XPM */\nstatic char *x[] = {\n/* values */\n\"2 2 2 1\",\n/* colors */\n"
     "\"a c #000000\",/**/\"b c #FFFFFF\",\n/* pixels */\n\"ab\",\n/* \"zz\", */\n\"ba\"\n};\n",
     kSuccess,
     {{0, 1}, {1, 0}},
     2},
    // Codes and color lines.
    {"DuplicateCodeTakesLaterOrdinal",
     Xpm("3 1 3 1", {"a c #000000", "b c #FFFFFF", "a c #FF0000", "bab"}),
     kSuccess,
     {{1, 2, 1}}},
    // Codes below 128 and codes with a higher byte in one row: the second
    // sort shares buckets with the first ((0xE9 + 'a') % 257 == '$' + '%').
    {"TwoCharDuplicatePermutedAndHighByteCodes",
     Xpm("6 1 5 2",
         {"ab c #000000", "ba c #FFFFFF", "ab c #FF0000", "\xE9" "a c #00FF00", "$% c #0000FF",
          "abba\xE9" "a$%ab\xE9" "a"}),
     kSuccess,
     {{2, 1, 3, 4, 2, 3}}},
    {"OneCharDuplicateAndHighByteCodes",
     Xpm("3 1 3 1", {"a c #000000", "\xE9 c #FFFFFF", "a c #FF0000", "\xE9" "a" "\xE9"}),
     kSuccess,
     {{1, 2, 1}}},
    {"UndefinedHighByteCode", Xpm("2 1 1 1", {"a c #000000", "a\xE9"}), kFileRead, {}},
    {"SOnlyLineDefinesNoCode",
     Xpm("2 1 2 1", {"a s background", "b c #FFFFFF", "ba"}),
     kFileRead,
     {}},
    {"EndOfDataBeforeColorLine", "\"1 1 2 1\" \"a c #000000\"", kFileRead, {}},
    {"EndOfDataInsideCode", "\"1 1 1 2\" \"a", kFileRead, {}},
    {"EndOfDataAfterCode", "\"1 1 1 1\" \"a  ", kFileRead, {}},
    {"EndOfDataAfterKey", "\"1 1 1 1\" \"a c ", kFileRead, {}},
    {"EndOfDataInsideColorValue", "\"1 1 1 1\" \"a c #FF", kFileRead, {}},
};

// GoogleTest finds this overload through the namespace of the argument and shows the case name in
// failure messages; without it the struct would be dumped as raw bytes. The other case types have
// the same overload for the same reason.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadCaseTest : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadCaseTest, ResultRowsAndOneClose) {
  const LoadCase& c = GetParam();
  // The row size comes from the expected rows, so a case without rows passes 0.
  const LoadRun run = RunLoad(c.text, RowBytes(c.rows));
  EXPECT_EQ(run.result, c.result);
  EXPECT_EQ(RowBytesOf(run), c.rows);
  ExpectCleanRun(run, c.height);
}

// The names become part of the test names, as in
// Cases/LoadCaseTest.ResultRowsAndOneClose/EmptyFile. GoogleTest needs them unique within a table
// and made of letters and digits, which holds for new cases too.
INSTANTIATE_TEST_SUITE_P(Cases, LoadCaseTest, testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Color lines: the palette of a file whose color lines are given, all with
// one-character codes; every code is used once in the single row.
struct ColorCase {
  const char* name;
  std::vector<std::string> lines;
  // One entry per color line, in the order of the lines, even where a line defines no code; the
  // members are listed as red, green, blue.
  std::vector<RgbQuad> palette;
};

// Derives the values line from its arguments, so the counts cannot disagree with the content: two
// color lines and the row "b" give "1 1 2 1". The row's length serves as the width, which holds
// only because codes are one character long.
std::string ColorFile(const std::vector<std::string>& lines, std::string row) {
  std::string text = "/* XPM */\n\"" + std::to_string(row.size()) + " 1 " +
                     std::to_string(lines.size()) + " 1\",\n";
  for (const std::string& line : lines) text += "\"" + line + "\",\n";
  return text + "\"" + row + "\"\n};\n";
}

// The long-run case repeats " ab" 25 times, which makes 75 characters and is well past the 39 up
// to which words are joined. Zero times gives an empty string.
std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A c pair decides the color wherever it stands; without one the last pair counts, and s pairs are
// passed over. In "#F0A" each digit is the high half of its byte, giving 240, 0, 160, while
// "#FFFF00008000" keeps the high byte of each four digits, giving 255, 0, 128. A name in neither
// table gives 255, 0, 0 and a hex value of bad length 128, 128, 128; both still count as a
// successful load.
const ColorCase kColorCases[] = {
    {"CAfterMWins", {"a m white c #000000"}, {{0, 0, 0}}},
    {"CEndsTheLine", {"a c #000000 m white"}, {{0, 0, 0}}},
    {"LastPairWithoutC", {"a m white g4 #808080"}, {{128, 128, 128}}},
    {"LastOfThreePairs", {"a g4 #808080 m #0000FF g #00FF00"}, {{0, 255, 0}}},
    {"SPairSkipped", {"a s background m #00FF00"}, {{0, 255, 0}}},
    {"SPairAfterColorSkipped", {"a g #123456 s name"}, {{0x12, 0x34, 0x56}}},
    {"UpperCaseCIsOrdinaryKey", {"a C #000000 m white"}, {{255, 255, 255}}},
    {"KeyCutAfterTwoCharacters", {"a col #00FF00 m #0000FF"}, {{0, 255, 0}}},
    {"NoneColor", {"a c None"}, {{178, 192, 220}}},
    {"LowerCaseNone", {"a c none"}, {{178, 192, 220}}},
    {"UpperCaseNone", {"a c NONE"}, {{178, 192, 220}}},
    {"NoneAsMonoPair", {"a m nOnE"}, {{178, 192, 220}}},
    {"HexOfBadLengthFallsBack", {"a c #12345"}, {{128, 128, 128}}},
    {"ShortHex", {"a c #F0A"}, {{240, 0, 160}}},
    {"LongHex", {"a c #FFFF00008000"}, {{255, 0, 128}}},
    {"NamedColor", {"a c Blue"}, {{0, 0, 255}}},
    // A value runs over the words up to the next key word or the quote when
    // together they name a color; otherwise its first word stands alone.
    {"TwoWordName", {"a c light grey"}, {{168, 168, 168}}},
    {"ThreeWordName", {"a c dark slate grey"}, {{47, 79, 79}}},
    {"MixedCaseWords", {"a c Cadet Blue"}, {{95, 146, 158}}},
    {"NameOfWordsAsMonoPair", {"a m light goldenrod yellow"}, {{250, 250, 210}}},
    {"WordsJoinedAcrossTabsAndRuns", {"a c dark\tslate   grey  "}, {{47, 79, 79}}},
    {"NameEndsAtKeyWord", {"a m Blue Violet g #00FF00"}, {{0, 255, 0}}},
    {"NameAfterOtherPair", {"a g #00FF00 m Blue Violet"}, {{138, 43, 226}}},
    {"NameBeforeCPair", {"a m white smoke c #0000FF"}, {{0, 0, 255}}},
    {"NameAfterSPairOfWords", {"a s light grey m Blue Violet"}, {{138, 43, 226}}},
    {"HexValueStaysOneWord", {"a c #ff0000 junk"}, {{255, 0, 0}}},
    {"HexThenNameStaysOneWord", {"a m #0000FF light grey"}, {{255, 0, 0}}},
    {"KeyWordEndsValue", {"a c red m white"}, {{255, 0, 0}}},
    {"NoNameFirstWordAlone", {"a m white junk"}, {{255, 0, 0}}},
    {"NoNameThenPairs", {"a m white smoky c #0000FF"}, {{0, 0, 255}}},
    // X11's names the named-color table lacks give X11's colors, those it
    // holds keep its own; words are joined when they name a color of either.
    {"X11NumberedName", {"a c SteelBlue1"}, {{99, 184, 255}}},
    {"X11NumberedLowerCase", {"a c red4"}, {{139, 0, 0}}},
    {"X11NumberedOfWords", {"a c Peach Puff 4"}, {{139, 119, 101}}},
    {"X11NumberedGrey", {"a c DarkSlateGrey2"}, {{141, 238, 238}}},
    {"X11TwoWordName", {"a c dark red"}, {{139, 0, 0}}},
    {"X11WordsBeforeKeyWord", {"a c light green m white"}, {{144, 238, 144}}},
    {"X11WordsAsMonoPair", {"a m dark grey"}, {{169, 169, 169}}},
    {"X11WordsBeforeCPair", {"a m dark cyan c #0000FF"}, {{0, 0, 255}}},
    {"OwnValueOverX11", {"a c Tan"}, {{222, 184, 135}}},
    {"OwnValueOverX11ForNavyBlue", {"a c NavyBlue"}, {{35, 35, 117}}},
    {"OwnValueOverX11ForVioletRed", {"a c violet red"}, {{243, 62, 150}}},
    {"OwnValueOverX11ForGray", {"a c grey"}, {{126, 126, 126}}},
    {"NameOfNeitherTable", {"a c SteelBlue5"}, {{255, 0, 0}}},
    // Past 39 characters no words name a color: read pair by pair as they
    // always were, the c pair last.
    {"LongRunOfWordsReadPairByPair", {"a m" + Repeat(" ab", 25) + " c #0000FF"}, {{0, 0, 255}}},
    {"BlanksAroundPairs", {"a \t c \t #0000FF \t "}, {{0, 0, 255}}},
    {"SOnlyLineStaysBlack", {"a s background", "b c #FFFFFF"}, {{0, 0, 0}, {255, 255, 255}}},
    // A key or value ends at the line's closing quote; the next line is read
    // in step.
    {"KeyAtQuoteHasEmptyValue", {"a c", "b c #0000FF"}, {{255, 0, 0}, {0, 0, 255}}},
    {"TwoCharacterKeyAtQuote", {"a cc", "b c #0000FF"}, {{255, 0, 0}, {0, 0, 255}}},
    {"LastKeyAtQuote", {"a m white c", "b c #0000FF"}, {{255, 0, 0}, {0, 0, 255}}},
    {"ValueAtQuote", {"a m white", "b m #0000FF"}, {{255, 255, 255}, {0, 0, 255}}},
    {"CodeAloneDefinesNothing", {"a ", "b c #0000FF"}, {{0, 0, 0}, {0, 0, 255}}},
    {"DuplicateCodeKeepsBothEntries", {"b c #FF0000", "b c #00FF00"}, {{255, 0, 0}, {0, 255, 0}}},
};

void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.name; }

class ColorLineTest : public testing::TestWithParam<ColorCase> {};

TEST_P(ColorLineTest, PaletteEntries) {
  const ColorCase& c = GetParam();
  // Row: the code of the last line only, since an 's'-only line has none.
  const LoadRun run = RunLoad(ColorFile(c.lines, c.lines.back().substr(0, 1)), 1);
  EXPECT_EQ(run.result, kSuccess);
  // The palette has an entry for each color line, also for an s-only line, whose entry stays
  // black. The sizes must match before the loop below may index both lists.
  ASSERT_EQ(run.palette.size(), c.palette.size());
  for (std::size_t i = 0; i < c.palette.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(run.palette[i].rgbRed, c.palette[i].rgbRed);
    EXPECT_EQ(run.palette[i].rgbGreen, c.palette[i].rgbGreen);
    EXPECT_EQ(run.palette[i].rgbBlue, c.palette[i].rgbBlue);
    EXPECT_EQ(run.palette[i].rgbReserved, 0);
  }
  ASSERT_EQ(run.rows.size(), 1u);
  // The last line's code must give the last ordinal: 0 for a file of one line, 1 for two. In
  // DuplicateCodeKeepsBothEntries both lines define b, and the later one has to win for this to
  // hold.
  EXPECT_EQ(run.rows[0].bytes, Bytes{static_cast<std::uint8_t>(c.lines.size() - 1)});
  ExpectCleanRun(run, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorLineTest, testing::ValuesIn(kColorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The color count picks the mode and the bytes per pixel. Every file has 256
// color lines with two-character codes and one pixel spelled with four codes;
// palette mode reads the first code, byte-coded mode as many as it needs.
struct ModeCase {
  const char* name;
  // The whole values line; its third number is the color count under test, which may be far above
  // the number of color lines in the file.
  const char* values;
  std::size_t bytes_per_pixel;  // 0: palette mode
};

// Each change of mode is tested on both sides: 256 keeps the palette and 257 takes two bytes,
// 65535 and 65536 part two from three, 2147483646 and 2147483647 part three from four. A negative
// count is not refused as a negative width is, but falls in the four-byte mode. Counts far above
// 256 load from 256 color lines, so a byte-coded load does not look for as many lines as the count
// says.
const ModeCase kModeCases[] = {
    {"Colors256Palette", "1 1 256 2", 0},
    {"Colors257TwoBytes", "1 1 257 2", 2},
    {"Colors257IgnoresCharsPerPixel", "1 1 257 9", 2},
    {"Colors65535TwoBytes", "1 1 65535 2", 2},
    {"Colors65536ThreeBytes", "1 1 65536 2", 3},
    {"Colors16777215ThreeBytes", "1 1 16777215 2", 3},
    {"Colors2147483646ThreeBytes", "1 1 2147483646 2", 3},
    {"Colors2147483647FourBytes", "1 1 2147483647 2", 4},
    {"Colors4294967295FourBytes", "1 1 4294967295 2", 4},
    {"ColorsMinusFiveFourBytes", "1 1 -5 2", 4},
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(ModeTest, BytesPerPixelAndPalette) {
  const ModeCase& c = GetParam();
  // Four different values, so a swapped, repeated or missing byte shows. The row always spells all
  // four; a mode that needs fewer leaves the others as extra characters. Two-byte mode must give
  // 0x12, 0x34.
  const Bytes pixel = {0x12, 0x34, 0xAB, 0xFF};
  // Palette mode is stored as 0 in the table but still delivers one index byte per pixel.
  const std::size_t row_bytes = c.bytes_per_pixel == 0 ? 1 : c.bytes_per_pixel;
  const LoadRun run = RunLoad(TwoCharXpm(c.values, {Spell(pixel)}), row_bytes);
  EXPECT_EQ(run.result, kSuccess);
  ASSERT_EQ(run.rows.size(), 1u);
  EXPECT_EQ(run.rows[0].bytes, Bytes(pixel.data(), pixel.data() + row_bytes));
  if (c.bytes_per_pixel == 0) {
    EXPECT_TRUE(run.palette_set);
    ASSERT_EQ(run.palette.size(), 256u);
    // In this file's palette the red part equals the entry's index, so an entry in the wrong place
    // is noticed; one from the middle and the last one are checked.
    EXPECT_EQ(run.palette[0x12].rgbRed, 0x12);
    EXPECT_EQ(run.palette[255].rgbRed, 255);
    EXPECT_FALSE(run.palette_cleared);
  } else {
    // The two outcomes exclude each other: a byte-coded load clears the palette and sets none, a
    // palette load sets one and does not clear it.
    EXPECT_FALSE(run.palette_set);
    EXPECT_TRUE(run.palette_cleared);
  }
  ExpectCleanRun(run, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ModeTest, testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A small file cut after every byte: before the values string closes the
// header is missing, before the last row's pixels are complete the data is,
// and from there on the load succeeds.
TEST(LoaderTest, EveryPrefixGivesItsDocumentedResult) {
  const std::string text =
      "/* XPM */\nstatic char *x[] = {\n\"3 2 3 2 0 0\",\n/* colors */\n\"aa c None\",\n"
      "\"bb s sym m #FFFFFF c #00FF00\",\n\"cc\tg4 #101010\",\n/* pixels */\n"
      "\"aabbcc\",\n\"ccbbaa\"\n};\n";
  // The index of the second quote, 43 in this text. A prefix of 43 bytes ends just before that
  // quote and still lacks a header; with 44 bytes the header is complete.
  const std::size_t values_close = text.find('"', text.find('"') + 1);
  // The index of the quote after the last pixels. A prefix of this length holds all pixels without
  // that quote and already loads, hence the strict comparison below, where the header's is not
  // strict.
  const std::size_t last_pixels_end = text.rfind('"');
  // Both ends are included: length 0 is the empty file and text.size() the whole one.
  for (std::size_t length = 0; length <= text.size(); ++length) {
    SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
    StreamScript script;
    script.data = text;
    // The script keeps the full text and only its end moves, so the loader meets the end of data
    // at exactly this byte.
    script.end_at = length;
    const LoadRun run = RunLoad(std::move(script), 3);
    const std::int32_t expected = length <= values_close     ? kInvalidHeader
                                  : length < last_pixels_end ? kFileRead
                                                             : kSuccess;
    EXPECT_EQ(run.result, expected);
    // Valid for each prefix: when the data ends inside the second row, the first has been
    // delivered and must carry the flags of a file of height 2.
    ExpectCleanRun(run, 2);
    if (expected == kSuccess) {
      EXPECT_EQ(RowBytesOf(run), (std::vector<Bytes>{{0, 1, 2}, {2, 1, 0}}));
    }
  }
}

// The callback's answer other than 1 ends the load at once with that answer.
struct StopCase {
  const char* name;
  // Counted from 0; the stopping row itself still reaches the callback.
  std::int32_t stop_at_row;
  std::int32_t answer;
};

// Zero, a negative code and 2 show that 1 alone means go on and that other answers come back
// unchanged. The last case answers at row 7, the final one, where the answer must still replace
// the success result.
const StopCase kStopCases[] = {
    {"ZeroAtRowFive", 5, 0},
    {"HostCodeAtFirstRow", 0, -99},
    {"TwoAtLastRow", 7, 2},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public testing::TestWithParam<StopCase> {};

TEST_P(StopTest, NoFurtherRowsRead) {
  const StopCase& c = GetParam();
  std::string text = "\"2 8 2 1\" \"a c #000000\" \"b c #FFFFFF\"";
  std::vector<std::size_t> row_ends;
  for (int r = 0; r < 8; ++r) {
    text += r % 2 == 0 ? " \"ab\"" : " \"ba\"";
    // The text's size right after the closing quote equals the number of one-byte reads needed to
    // get there, which makes it the expected read count for a stop at this row.
    row_ends.push_back(text.size());
  }
  StreamScript script;
  script.data = text;
  const LoadRun run = RunLoad(std::move(script), 2, c.stop_at_row, c.answer);
  EXPECT_EQ(run.result, c.answer);
  // One more than the index, because the stopping row is recorded too: a stop at row 5 leaves six
  // rows.
  EXPECT_EQ(run.rows.size(), static_cast<std::size_t>(c.stop_at_row + 1));
  // One Read per byte, none past the closing quote of the stopping row.
  EXPECT_EQ(run.script.reads, row_ends[static_cast<std::size_t>(c.stop_at_row)]);
  // The declared height stays 8, so only the stop at row 7 sees a row with the last-row flag.
  ExpectCleanRun(run, 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopTest, testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderTest, RefusedOpenReturnsFileOpenWithoutClose) {
  StreamScript script;
  script.data = Xpm("1 1 1 1", {"a c #000000", "a"});
  script.refuse_open = true;
  const LoadRun run = RunLoad(std::move(script), 1);
  EXPECT_EQ(run.result, kFileOpen);
  EXPECT_EQ(run.script.opens, 1);
  // A stream that was never opened must not be closed, which is why ExpectCleanRun is not used
  // here.
  EXPECT_EQ(run.script.closes, 0);
  EXPECT_TRUE(run.rows.empty());
}

// A load with the n-th non-throwing allocation failing (counted from the
// stream's own), run inside a scope that checks that nothing is left behind.
struct CountedLoad {
  // Holds plain values copied out of the run, so that the run itself can be destroyed before the
  // memory still in use is measured.
  std::int32_t result = 0;
  int opens = 0;
  int closes = 0;
  bool palette_set = false;
  std::size_t rows = 0;
  std::size_t nothrow_calls = 0;
  std::size_t live_bytes = 0;
  // Tells whether the chosen allocation was reached. An index beyond the last allocation leaves it
  // false and the load undisturbed.
  bool failed = false;
};

CountedLoad LoadCounted(const std::string& text, std::size_t row_bytes, std::size_t fail_at) {
  StreamScript script;
  script.data = text;
  CountedLoad out;
  // Opened after the script has its text, so that setting up the test's own data comes before the
  // counting begins.
  const AllocationScope scope(fail_at);
  {
    // The inner block destroys the run before the statistics are read; otherwise memory still held
    // by the results could be taken for a leak.
    const LoadRun run = RunLoad(script, row_bytes);
    out.result = run.result;
    out.opens = run.script.opens;
    out.closes = run.script.closes;
    out.palette_set = run.palette_set;
    out.rows = run.rows.size();
  }
  out.nothrow_calls = scope.Stats().nothrow_calls;
  out.live_bytes = scope.Stats().live_bytes;
  out.failed = scope.Failed();
  return out;
}

// Shared by the memory, exception and thread tests. A further color line would change the
// allocation counts below, and the exception test finds its throw positions by searching for
// pieces of this text.
const std::string kTwoColorFile = Xpm("2 2 2 1", {"a c #FF0000", "b m #00FF00", "ab", "ba"});
// Two pixels of two bytes each, so its rows are 4 bytes long. Its 256 color lines make 256
// insertions in the code index.
const std::string kByteCodedFile = TwoCharXpm("2 1 65535 2", {Spell({1, 2, 3, 4})});

// Allocations of a palette load, in order: the stream (0), the code table
// (1), the row buffer (2), the code index (3), one code per color line (4,
// 5); the palette block is on the stack. Byte-coded: 256 codes, no palette.
struct MemoryCase {
  const char* name;
  const std::string* text;
  std::size_t row_bytes;
  // Counts from 0, where 0 is the stream's own allocation; the loader's begin at 1.
  std::size_t fail_at;
};

// For the byte-coded file the insertions take indexes 4 to 259, so 259 is the last of 256. The
// stream's allocation at index 0 is not among the cases.
const MemoryCase kMemoryCases[] = {
    {"CodeTable", &kTwoColorFile, 2, 1},
    {"RowBuffer", &kTwoColorFile, 2, 2},
    {"CodeIndex", &kTwoColorFile, 2, 3},
    {"FirstInsertion", &kTwoColorFile, 2, 4},
    {"SecondInsertion", &kTwoColorFile, 2, 5},
    {"ByteCodedCodeTable", &kByteCodedFile, 4, 1},
    {"ByteCodedRowBuffer", &kByteCodedFile, 4, 2},
    {"ByteCodedCodeIndex", &kByteCodedFile, 4, 3},
    {"ByteCodedFirstInsertion", &kByteCodedFile, 4, 4},
    {"ByteCodedLastInsertion", &kByteCodedFile, 4, 259},
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class MemoryTest : public testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryTest, FailedAllocationGivesNoMemoryAndReleasesAll) {
  const MemoryCase& c = GetParam();
  const CountedLoad load = LoadCounted(*c.text, c.row_bytes, c.fail_at);
  // Proves that the planned failure took place, so the result below is known to come from it.
  EXPECT_TRUE(load.failed);
  EXPECT_EQ(load.result, kNoMemory);
  // Holds even when the last code insertion of the palette file fails, so the palette may be
  // handed to the bitmap only after the last allocation; a load that runs out of memory leaves the
  // host's bitmap and rows untouched.
  EXPECT_FALSE(load.palette_set);
  EXPECT_EQ(load.rows, 0u);
  EXPECT_EQ(load.opens, 1);
  EXPECT_EQ(load.closes, 1);
  EXPECT_EQ(load.live_bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryTest, testing::ValuesIn(kMemoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderMemoryTest, EveryAllocationFailureIsNoMemory) {
  const struct {
    const std::string* text;
    std::size_t row_bytes;
    // Stream, code table, row buffer and code index make 4, plus one per color line: 4 + 2 = 6 and
    // 4 + 256 = 260.
    std::size_t allocations;
  } files[] = {{&kTwoColorFile, 2, 6}, {&kByteCodedFile, 4, 260}};
  for (const auto& file : files) {
    // A first load without a failure gives the number of allocations, which then bounds the loop;
    // this is why its success is asserted.
    const CountedLoad whole = LoadCounted(*file.text, file.row_bytes, AllocationScope::kNone);
    ASSERT_EQ(whole.result, kSuccess);
    // No allocation per row or pixel: the table above names them all.
    EXPECT_EQ(whole.nothrow_calls, file.allocations);
    EXPECT_EQ(whole.live_bytes, 0u);
    // Starts at 1 to pass over the stream's own allocation, so each failure hits one made by the
    // loader.
    for (std::size_t n = 1; n < whole.nothrow_calls; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      const CountedLoad load = LoadCounted(*file.text, file.row_bytes, n);
      EXPECT_EQ(load.result, kNoMemory);
      EXPECT_EQ(load.closes, 1);
      EXPECT_EQ(load.live_bytes, 0u);
    }
  }
}

TEST(LoaderMemoryTest, NoAllocationPerRow) {
  auto allocations = [](int height) {
    std::string text = "\"4 " + std::to_string(height) + " 2 1\" \"a c #000000\" \"b c #FFFFFF\"";
    for (int r = 0; r < height; ++r) text += " \"abba\"";
    StreamScript script;
    script.data = text;
    // Constructed after the text is built, since building the text for 2000 rows is not part of
    // the load being counted.
    const AllocationScope scope;
    const LoadRun run = RunLoad(script, 4);
    // An expectation and not an assertion, because ASSERT macros return without a value and this
    // lambda returns a count.
    EXPECT_EQ(run.result, kSuccess);
    return scope.Stats().nothrow_calls;
  };
  // A thousand times as many rows must not add a single allocation, so the row buffer has to be
  // reused from row to row.
  EXPECT_EQ(allocations(2), allocations(2000));
}

// A host Read that throws: the guard answers ErrorFileFormat, and the loader
// has closed the stream once and released its memory on the way out.
TEST(LoaderExceptionTest, ThrowingReadGivesFileFormatWithOneClose) {
  const std::string& text = kTwoColorFile;
  // The first byte, then searched spots for a color line and a row, and last the second character
  // of the final "ba". A search that fails gives npos, which is no byte of the file, so the
  // searched pieces must stay in kTwoColorFile.
  const std::size_t positions[] = {0, text.find("a c"), text.find("ab"), text.rfind("ba") + 1};
  for (std::size_t at : positions) {
    SCOPED_TRACE("throw at byte " + std::to_string(at));
    StreamScript script;
    script.data = text;
    script.throw_at = at;
    std::int32_t result = 0;
    int closes = 0;
    const AllocationScope scope;
    {
      // Lives in its own block for the same reason as in LoadCounted: its memory must be gone
      // before live_bytes is checked.
      const LoadRun run = RunLoad(script, 2);
      result = run.result;
      closes = run.script.closes;
    }
    EXPECT_EQ(result, kFileFormat);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(scope.Stats().live_bytes, 0u);
  }
}

// Host callbacks other than Read that throw.
struct ThrowingBitmap final : Quillon::Kernel::BitmapHandle {
  bool throw_on_palette = false;

 protected:
  // Answers 1 when not told to throw, so the same bitmap lets the load go on to the row callback
  // in the second pass.
  std::int32_t ReplacePalette(const RgbQuad*, std::int32_t) override {
    if (throw_on_palette) throw std::runtime_error("palette refused");
    return 1;
  }
};

std::int32_t ThrowingRow(FILEINFO*, Quillon::Kernel::BitmapHandle*, std::uint8_t*, std::uint32_t,
                         std::int32_t nRow, std::int32_t, void*) {
  // Row 0 is accepted first, so the exception arrives in the middle of the image, with the stream
  // open and the row buffer in use.
  if (nRow == 1) throw std::runtime_error("row refused");
  return 1;
}

TEST(LoaderExceptionTest, ThrowingHostCallbacksCloseOnce) {
  // The first pass throws when the palette is set, before any row is delivered; the second lets
  // the palette through and throws at row 1.
  for (const bool in_palette : {true, false}) {
    SCOPED_TRACE(in_palette ? "palette" : "row callback");
    std::int32_t result = 0;
    int opens = 0;
    int closes = 0;
    const AllocationScope scope;
    {
      StreamScript script;
      script.data = kTwoColorFile;
      // Refers to the script by pointer, and the record below takes pointers to the redirects, the
      // bitmap and the info. They are declared before it and so outlive the call that uses them.
      const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
      ThrowingBitmap bitmap;
      bitmap.throw_on_palette = in_palette;
      FILEINFO info;
      LOADDISPATCH record =
          Quillon::Host::MakeLoadRecord(L"x.xpm", &redirects, &bitmap, &info, ThrowingRow);
      Codec codec;
      // Called directly and not through RunLoad, so that the throwing bitmap and row callback can
      // be put in the record. The exception must not leave this call; it has to come back as a
      // result code.
      result = codec.fltLoad(&record);
      // Copied out before the block ends, since the script goes with it.
      opens = script.opens;
      closes = script.closes;
    }
    EXPECT_EQ(result, kFileFormat);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(scope.Stats().live_bytes, 0u);
  }
}

// Loads on eight threads at once give what the same loads give one after
// another: each thread has its own reader state and code table, with and
// without options.
TEST(LoaderThreadTest, ConcurrentLoadsMatchSequentialOnes) {
  struct Job {
    std::string text;
    std::size_t row_bytes;
    XpmOptions options = XpmOptionsNone;
  };
  // Mixes palette files, byte-coded files of two and three bytes per pixel and loads with options,
  // so that threads running at the same time are in different modes and state shared between them
  // would show.
  std::vector<Job> jobs = {
      {kTwoColorFile, 2},
      {kByteCodedFile, 4},
      {TwoCharXpm("3 2 256 2", {Spell({0, 128, 255}), Spell({7, 7, 7})}), 3},
      {TwoCharXpm("2 2 16777215 2", {Spell({1, 2, 3, 4, 5, 6}), Spell({9, 8, 7, 6, 5, 4})}), 6},
      {"\"3 1 3 1\" /* c */ \"a c red\" \"b c None\" \"/* c #000\" \"ab/\"", 3},
      {Quillon::Testing::TrueColorXpm(20, 15, 3, 300).text, 80, XpmOptionsFullColor},
      {Quillon::Testing::TrueColorXpm(20, 15, 2, 300).text, 80, XpmOptionTrueColorLoad},
      {Xpm("2 1 2 1", {"a c gray", "b c None", "ab"}), 2, XpmOptionsFullColor},
  };
  // Filled before the first thread starts and only read afterwards, so the threads need no lock
  // for it.
  std::vector<LoadRun> expected;
  for (const Job& job : jobs) expected.push_back(RunLoad(job.text, job.row_bytes, job.options));
  for (const LoadRun& run : expected) ASSERT_EQ(run.result, kSuccess);

  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  // One counter per thread: each thread writes its own element alone, and the test reads them
  // after the joins, so no lock is needed here either.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it; the rest is
    // captured by reference and lives until the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread starts at another job and moves on by one per round: in round 0 the eight
        // threads load the eight jobs, and in round 1 thread 7 wraps round to job 0. Twenty rounds
        // take each thread through the table two and a half times.
        const std::size_t j = static_cast<std::size_t>(t + round) % jobs.size();
        const LoadRun run = RunLoad(jobs[j].text, jobs[j].row_bytes, jobs[j].options);
        const LoadRun& want = expected[j];
        // The sizes are compared first, because the loops below use indexes of this run to read
        // the expected one; a difference in size stops them through the flag in their conditions.
        bool same = run.result == want.result && run.rows.size() == want.rows.size() &&
                    run.palette.size() == want.palette.size();
        for (std::size_t r = 0; same && r < run.rows.size(); ++r) {
          same = run.rows[r].bytes == want.rows[r].bytes && run.rows[r].flags == want.rows[r].flags;
        }
        for (std::size_t i = 0; same && i < run.palette.size(); ++i) {
          same = run.palette[i].rgbRed == want.palette[i].rgbRed &&
                 run.palette[i].rgbGreen == want.palette[i].rgbGreen &&
                 run.palette[i].rgbBlue == want.palette[i].rgbBlue &&
                 run.palette[i].rgbReserved == want.palette[i].rgbReserved;
        }
        if (!same) ++mismatches[static_cast<std::size_t>(t)];
      }
    });
  }
  // Needed before the counters are read, and before the threads are destroyed: destroying a
  // std::thread that is still joinable ends the program.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
