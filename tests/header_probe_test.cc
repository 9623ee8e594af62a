// SPDX-License-Identifier: MIT
#include "reader/header_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/scripted_stream.h"
#include "reader/values_line.h"
#include "tests/support/test_util.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::StreamScript;

// Checks how the values string of an XPM header is found, scanned and judged, at three levels: the
// probe on a whole text, the number scan on the bare string, and the information request that
// fills a FILEINFO. Probe and request cases read from a scripted in-memory stream, which the test
// opens, hands over and closes itself afterwards. Tables hold the inputs with their expected
// answers, and a few single tests cover the null stream, an early end and a refusal.
struct ProbeOutcome {
  std::int32_t answer = 0;
  XpmHeaderInfo info;
};

// The answer and the fields are both kept, so a test can check a refusal without looking at the
// fields.
ProbeOutcome Probe(std::string_view text) {
  StreamScript script;
  script.data = std::string(text);
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
  KernelStream* stream = Quillon::Host::OpenScripted(&script);
  ProbeOutcome out;
  out.answer = XpmProbeHeader(DUMMYDISPATCH{&redirects}, stream, out.info);
  (void)redirects.Close(stream);
  return out;
}

// Wraps the values in a minimal file, so that they are the first quoted string after the opening
// comment.
std::string WithValues(std::string_view values) {
  return "/* XPM */\nstatic char *x[] = {\n\"" + std::string(values) + "\",\n";
}

struct Case {
  const char* name;
  std::string text;
  // 1 accepts the header and 0 refuses it; the numbers below are compared only for 1, so refused
  // cases leave them at zero.
  std::int32_t answer;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t colors = 0;
  std::uint32_t bits = 0;
};

// Bits follow from the color count, and the cases sit on both sides of each step: 256 gives 8, 257
// and 65535 give 16, 65536 and 2147483646 give 24, 2147483647 and up give 32. A count of -1 wraps
// to 4294967295 and so gives 32. The longest values string accepted is 80 characters, here 7 plus
// 73 blanks. In TooLargeFor32BitSizeMem a row takes 32767 * 3 = 98301 bytes, padded to 98304, and
// 32767 such rows make 3221127168, more than a signed 32-bit size can hold.
const Case kCases[] = {
    {"Plain", WithValues("16 16 2 1"), 1, 16, 16, 2, 8},
    {"NoBlanksInComment", "/*XPM*/\"1 1 1 1\"", 1, 1, 1, 1, 8},
    {"TabsAndSpacesAroundLetters", "\t /*  \txpm \t*/\"1 1 1 1\"", 1, 1, 1, 1, 8},
    {"MixedCaseLetters", "/* xPm */\"1 1 1 1\"", 1, 1, 1, 1, 8},
    {"BlankLineBeforeComment", "\n/* XPM */\"1 1 1 1\"", 0},
    {"ByteOrderMark", "\xEF\xBB\xBF/* XPM */\"1 1 1 1\"", 0},
    {"EmptyStream", "", 0},
    {"EndsAfterLetters", "/* XPM  ", 0},
    {"NotXpm", "P6\n1 1\n255\n", 0},
    {"SpaceInsideOpening", "/ * XPM */\"1 1 1 1\"", 0},
    {"ValuesOf80Characters", WithValues("1 1 1 1" + std::string(73, ' ')), 1, 1, 1, 1, 8},
    {"ValuesOf81Characters", WithValues("1 1 1 1" + std::string(74, ' ')), 0},
    {"UnclosedValues", "/* XPM */\"1 1 1 1", 0},
    {"OnlyWidthAndHeight", WithValues("4 4"), 0},
    {"ZeroCharsPerPixel", WithValues("4 4 2 0"), 0},
    // What a load refuses by its sizes is refused here too.
    {"NegativeCharsPerPixel", WithValues("4 4 2 -1"), 0},
    {"EightCharsPerPixel", WithValues("4 4 2 8"), 0},
    {"EightCharsPerPixelByteCoded", WithValues("4 4 257 8"), 1, 4, 4, 257, 16},
    {"WidthZero", WithValues("0 4 2 1"), 0},
    {"Height32768", WithValues("4 32768 2 1"), 0},
    {"TooLargeFor32BitSizeMem", WithValues("32767 32767 16777215 2"), 0},
    {"Colors256", WithValues("1 1 256 1"), 1, 1, 1, 256, 8},
    {"Colors257", WithValues("1 1 257 1"), 1, 1, 1, 257, 16},
    {"Colors65535", WithValues("1 1 65535 2"), 1, 1, 1, 65535, 16},
    {"Colors65536", WithValues("1 1 65536 2"), 1, 1, 1, 65536, 24},
    {"Colors2147483646", WithValues("1 1 2147483646 2"), 1, 1, 1, 2147483646u, 24},
    {"Colors2147483647", WithValues("1 1 2147483647 2"), 1, 1, 1, 2147483647u, 32},
    {"ColorsMinusOne", WithValues("1 1 -1 2"), 1, 1, 1, 4294967295u, 32},
    {"QuoteInCommentBeforeValues", "/* XPM */ /* \"9 9 9 9\" */ \"2 3 4 1\"", 1, 2, 3, 4, 8},
    {"HotspotIgnored", WithValues("48 48 4 1 0 0 XPMEXT"), 1, 48, 48, 4, 8},
    {"CommentInsideDeclaration", "/* XPM */ static /* a */ char *x[] = {\"5 6 7 1\"", 1, 5, 6, 7,
     8},
};

class HeaderProbeTest : public testing::TestWithParam<Case> {};

TEST_P(HeaderProbeTest, AnswersAndFields) {
  const Case& c = GetParam();
  const ProbeOutcome out = Probe(c.text);
  ASSERT_EQ(out.answer, c.answer);
  // A refused header promises nothing about its fields.
  if (c.answer != 1) return;
  EXPECT_EQ(out.info.width, c.width);
  EXPECT_EQ(out.info.height, c.height);
  EXPECT_EQ(out.info.numColors, c.colors);
  EXPECT_EQ(out.info.bitsPerPixel, c.bits);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderProbeTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderProbe, NoStreamAnswersZero) {
  const KernelCodecsRedirects redirects{};
  XpmHeaderInfo info;
  EXPECT_EQ(XpmProbeHeader(DUMMYDISPATCH{&redirects}, nullptr, info), 0);
}

TEST(HeaderProbe, EndingAfterLettersStopsAtOnce) {
  StreamScript script;
  script.data = "/* XPM   ";
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
  KernelStream* stream = Quillon::Host::OpenScripted(&script);
  XpmHeaderInfo info;
  EXPECT_EQ(XpmProbeHeader(DUMMYDISPATCH{&redirects}, stream, info), 0);
  // Nine bytes of text and the one read that finds the end: a probe that went on to look for a
  // quote would read again and raise the count.
  EXPECT_EQ(script.reads, script.data.size() + 1);
  (void)redirects.Close(stream);
}

// The values scan: "%d%d%lu%d" with defined results out of range.
struct ScanCase {
  const char* name;
  std::string_view text;
  ValuesLine expected;
};

// Scanning stops at the first field that fails, and the fields from there on stay 0: "12abc 3 4 5"
// gives 12, then fails on the letter. Width and height saturate at the signed 32-bit limits. The
// color count is unsigned and is negated after saturating: -5 becomes 4294967291, while
// -99999999999 first saturates to 4294967295 and its negation wraps to 1.
const ScanCase kScanCases[] = {
    {"Plain", "16 16 2 1", {16, 16, 2, 1}},
    {"LeadingAndMixedWhiteSpace", " \t16\n16\r2\f1", {16, 16, 2, 1}},
    {"Signs", "+3 -4 +5 -6", {3, -4, 5, -6}},
    {"StopsAtFirstFailure", "16 x 2 1", {16, 0, 0, 0}},
    {"LoneSignFails", "16 - 2 1", {16, 0, 0, 0}},
    {"Empty", "", {0, 0, 0, 0}},
    {"NegativeColorsWrap", "1 1 -5 1", {1, 1, 4294967291u, 1}},
    {"WidthSaturatesHigh", "99999999999 1 1 1", {2147483647, 1, 1, 1}},
    {"WidthSaturatesLow", "-99999999999 1 1 1", {-2147483647 - 1, 1, 1, 1}},
    {"Int32Limits", "2147483647 -2147483648 1 1", {2147483647, -2147483647 - 1, 1, 1}},
    {"ColorsSaturate", "1 1 99999999999999999999 1", {1, 1, 4294967295u, 1}},
    {"ColorsMaximum", "1 1 4294967295 1", {1, 1, 4294967295u, 1}},
    {"NegatedSaturatedColors", "1 1 -99999999999 1", {1, 1, 1, 1}},
    {"DigitsRunIntoLetters", "12abc 3 4 5", {12, 0, 0, 0}},
    {"ManyLeadingZeros", "0000000000000000000007 1 1 1", {7, 1, 1, 1}},
};

class ValuesScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ValuesScanTest, ScansLikeTheFormattedScan) {
  const ValuesLine got = XpmScanValues(GetParam().text);
  const ValuesLine& want = GetParam().expected;
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
  EXPECT_EQ(got.numColors, want.numColors);
  EXPECT_EQ(got.charsPerPixel, want.charsPerPixel);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValuesScanTest, testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The information request as the host sees it.
struct InfoCase {
  const char* name;
  std::string_view values;
  FILEINFO expected;
};

// The last number is the image size, each row rounded up to a multiple of 4 bytes: 10 pixels at 8
// bits take 12 bytes, times 5 rows is 60; 5 pixels at 24 bits take 15, padded to 16, times 2 is
// 32. Largest16Bit gives 65536 * 32767 = 2147418112, just under the signed 32-bit maximum.
const InfoCase kInfoCases[] = {
    {"TenByFive", "10 5 2 1", {FormatXpm, 10, 5, 8, 0, 1, 60}},
    {"TrueColor24", "5 2 70000 2", {FormatXpm, 5, 2, 24, 0, 1, 32}},
    {"TrueColor32", "3 1 4294967295 2", {FormatXpm, 3, 1, 32, 0, 1, 12}},
    {"SixteenBits", "3 3 65535 2", {FormatXpm, 3, 3, 16, 0, 1, 24}},
    {"Largest8Bit", "32767 32767 2 1", {FormatXpm, 32767, 32767, 8, 0, 1, 1073709056}},
    {"Largest16Bit", "32767 32767 65535 2", {FormatXpm, 32767, 32767, 16, 0, 1, 2147418112}},
    {"Widest32Bit", "32767 1 4294967295 2", {FormatXpm, 32767, 1, 32, 0, 1, 131068}},
};

class InfoRequestTest : public testing::TestWithParam<InfoCase> {};

TEST_P(InfoRequestTest, FillsFileInfo) {
  StreamScript script;
  script.data = WithValues(GetParam().values);
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
  KernelStream* stream = Quillon::Host::OpenScripted(&script);
  FILEINFO info;
  INFODISPATCH record = Quillon::Host::MakeInfoRecord(&info, stream, &redirects);
  EXPECT_EQ(XpmGetInfo(record), ResultCode::Success);
  Quillon::Testing::ExpectSameFileInfo(GetParam().expected, info);
  // Neither closed nor rewound: the stream stays just past the values string.
  EXPECT_EQ(script.closes, 0);
  // Zero bytes are asked for, so info.Format only lends a valid address and is not overwritten.
  EXPECT_EQ(Quillon::Host::StreamRead(stream, reinterpret_cast<std::uint8_t*>(&info.Format), 0),
            0u);
  (void)redirects.Close(stream);
}

INSTANTIATE_TEST_SUITE_P(Cases, InfoRequestTest, testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InfoRequest, RefusalLeavesFileInfoUntouched) {
  StreamScript script;
  script.data = "GIF89a";
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
  KernelStream* stream = Quillon::Host::OpenScripted(&script);
  // Filled with a value the request would not produce here, so that a write before the refusal
  // shows up in the checks below.
  FILEINFO info{7, 7, 7, 7, 7, 7, 7};
  INFODISPATCH record = Quillon::Host::MakeInfoRecord(&info, stream, &redirects);
  EXPECT_EQ(XpmGetInfo(record), ResultCode::ErrorFileFormat);
  EXPECT_EQ(info.Format, 7);
  EXPECT_EQ(info.SizeMem, 7);
  // The request rewinds the stream before it reads anything, so the header is read from the start
  // wherever the host left the position.
  EXPECT_EQ(script.calls.front(), "Seek(0,0)");
  (void)redirects.Close(stream);
}

}  // namespace
