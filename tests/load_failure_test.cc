// SPDX-License-Identifier: MIT
// Why a load failed, as Codec::LastLoadFailure tells it: broken files, each
// with the result, the cause and the place the record gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/scripted_stream.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/test_util.h"
#include "tests/support/xpm_text.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using namespace Quillon::Testing::Results;
using Quillon::Host::StreamScript;
using Quillon::Testing::LoadRun;
using Quillon::Testing::RunLoad;
using Quillon::Testing::Spell;
using Quillon::Testing::TwoCharXpm;
using Quillon::Testing::Xpm;
using Cause = XpmLoadFailureCause;

// One broken file and the whole record its load must leave. The defaults mean "does not apply": a
// row names only the places its cause can give, so a case that stops at the values line lists
// nothing after the cause.
struct FailureCase {
  const char* name;
  std::string text;
  // Checked beside the cause because one cause can come with different results: NoValuesLine goes
  // with kInvalidHeader when no usable string is found, and with kUnsupported when the values are
  // read but refused, such as zero colors or a width of 0.
  std::int32_t result;
  Cause cause;
  // Rows and pixels count from 0. Row 1 with pixel -1 means the data ended before that row's
  // string began; row 0 with pixel 2 means it ended inside the row, at the third pixel.
  std::int32_t row = -1;
  std::int32_t pixel = -1;
  // Index from 0 of the first color line that could not be read whole, set only for
  // TooFewColorLines. With three lines declared and one present it is 1.
  std::int64_t color_line = -1;
  // Color lines the load expects, which can be fewer than the values line declares: the
  // two-character files declaring 300 and 65535 both expect 256. It stays 0 when the values line
  // is refused.
  std::int64_t color_lines = 0;
  std::string code = {};  // an undefined code's bytes
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Codes are cut by count, not by quotes. In "ababa" at two characters a pixel, "ab" and "ab" are
// whole and the lone "a" ends the data at pixel 2. Where the string closes early but data follows,
// the quote is taken into the code instead: "aaa" gives "aa", then the undefined code a" at pixel
// 1.
const FailureCase kFailureCases[] = {
    // The values line.
    {"EmptyFile", "", kInvalidHeader, Cause::NoValuesLine},
    {"ValuesNeverClosed", "/* XPM */ \"1 1 1 1", kInvalidHeader, Cause::NoValuesLine},
    {"ValuesTooLong", Xpm(std::string(81, ' '), {}), kInvalidHeader, Cause::NoValuesLine},
    {"ZeroColors", Xpm("1 1 0 1", {"a"}), kUnsupported, Cause::NoValuesLine},
    {"EightCharsPerPixel", Xpm("1 1 1 8", {"abcdefgh c red", "abcdefgh"}), kUnsupported,
     Cause::NoValuesLine},
    {"WidthZero", Xpm("0 1 1 1", {"a c red", ""}), kUnsupported, Cause::NoValuesLine},
    // The color lines.
    {"EndsBeforeSecondColorLine", "\"1 1 3 1\" \"a c #000000\"", kFileRead, Cause::TooFewColorLines,
     -1, -1, 1, 3},
    {"EndsInsideFirstCode", "\"1 1 1 2\" \"a", kFileRead, Cause::TooFewColorLines, -1, -1, 0, 1},
    {"EndsAfterKey", "\"1 1 2 1\" \"a c red\" \"b c ", kFileRead, Cause::TooFewColorLines, -1, -1,
     1, 2},
    {"ByteCodedTooFewLines", Xpm("1 1 300 2", {".. c #000000", "...."}), kFileRead,
     Cause::TooFewColorLines, -1, -1, 2, 256},
    // The data ends in the rows: before a row's string, or at a pixel.
    {"EndsBeforeSecondRow", Xpm("1 2 1 1", {"a c #000000", "a"}), kFileRead, Cause::DataEnded, 1,
     -1, -1, 1},
    {"EndsBeforeFirstRowAfterComment", "\"1 1 1 1\" \"a c red\" /* rows */", kFileRead,
     Cause::DataEnded, 0, -1, -1, 1},
    {"EndsAtThirdPixel", "\"3 1 1 1\" \"a c #000000\" \"aa", kFileRead, Cause::DataEnded, 0, 2, -1,
     1},
    {"EndsInsideTwoCharCode", "\"3 1 1 2\" \"ab c red\" \"ababa", kFileRead, Cause::DataEnded, 0, 2,
     -1, 1},
    {"EndsInsideLongCode", "\"2 1 1 3\" \"abc c red\" \"abcab", kFileRead, Cause::DataEnded, 0, 1,
     -1, 1},
    {"ByteCodedEndsInsidePixel", TwoCharXpm("2 1 65535 2", {}) + "\"..#a.", kFileRead,
     Cause::DataEnded, 0, 1, -1, 256},
    // Codes no color line defined: where, and which.
    {"UndefinedOneCharCode", Xpm("2 2 1 1", {"a c #000000", "aa", "ab"}), kFileRead,
     Cause::UndefinedCode, 1, 1, -1, 1, "b"},
    {"UndefinedHighByteCode",
     Xpm("3 1 1 1", {"a c red",
                     "a\xE9"
                     "a"}),
     kFileRead, Cause::UndefinedCode, 0, 1, -1, 1, "\xE9"},
    {"UndefinedTwoCharCode", Xpm("3 1 2 2", {"aa c red", "bb c blue", "aabbxy"}), kFileRead,
     Cause::UndefinedCode, 0, 2, -1, 2, "xy"},
    {"UndefinedTwoCharHighByteCode", Xpm("2 1 1 2", {"aa c red", "aa\xE9z"}), kFileRead,
     Cause::UndefinedCode, 0, 1, -1, 1, "\xE9z"},
    {"UndefinedSevenCharCode", Xpm("2 1 1 7", {"abcdefg c red", "abcdefgabcdefh"}), kFileRead,
     Cause::UndefinedCode, 0, 1, -1, 1, "abcdefh"},
    // A short row runs into its closing quote, which becomes part of a code.
    {"RowTooShortMeetsQuote", Xpm("3 2 2 1", {"a c red", "b c blue", "ab", "bab"}), kFileRead,
     Cause::UndefinedCode, 0, 2, -1, 2, "\""},
    {"TwoCharRowTooShortMeetsQuote", Xpm("2 1 1 2", {"aa c red", "aaa"}), kFileRead,
     Cause::UndefinedCode, 0, 1, -1, 1, "a\""},
    {"ByteCodedUndefinedCodeOfSecondPixel", TwoCharXpm("2 1 65535 2", {"..#a!!.."}), kFileRead,
     Cause::UndefinedCode, 0, 1, -1, 256, "!!"},
    {"SOnlyLineDefinesNoCode", Xpm("2 1 2 1", {"a s background", "b c #FFFFFF", "ba"}), kFileRead,
     Cause::UndefinedCode, 0, 1, -1, 2, "a"},
};

class LoadFailureTest : public testing::TestWithParam<FailureCase> {};

// Compares every field, including those left at their defaults, so a place reported for a cause
// that has none fails too.
TEST_P(LoadFailureTest, CauseAndPlace) {
  const FailureCase& c = GetParam();
  const LoadRun run = RunLoad(c.text, 1);
  EXPECT_EQ(run.result, c.result);
  const XpmLoadFailure& failure = run.failure;
  EXPECT_EQ(failure.cause, c.cause);
  EXPECT_EQ(failure.row, c.row);
  EXPECT_EQ(failure.pixel, c.pixel);
  EXPECT_EQ(failure.colorLine, c.color_line);
  EXPECT_EQ(failure.colorLines, c.color_lines);
  // Built from codeLength rather than up to a terminating zero, so a wrong length shows up even
  // when the bytes are right.
  EXPECT_EQ(std::string(failure.code, static_cast<std::size_t>(failure.codeLength)), c.code);
  // Zero after the code's bytes.
  for (std::size_t k = c.code.size(); k < sizeof failure.code; ++k) {
    EXPECT_EQ(failure.code[k], '\0') << "byte " << k;
  }
}

// The names become part of the test names, so each must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, LoadFailureTest, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Causes that come from the host rather than the file.
TEST(LoadFailureHostTest, OpenRefused) {
  StreamScript script;
  // The file itself is good, so only the refused open can make this load fail.
  script.data = Xpm("1 1 1 1", {"a c red", "a"});
  script.refuse_open = true;
  const LoadRun run = RunLoad(std::move(script), 1);
  EXPECT_EQ(run.result, kFileOpen);
  EXPECT_EQ(run.failure.cause, Cause::OpenFailed);
}

TEST(LoadFailureHostTest, CallbackStopsAtRow) {
  StreamScript script;
  script.data = Xpm("1 4 1 1", {"a c red", "a", "a", "a", "a"});
  // The callback stops the load at row 2, the third of four, with -99. That value must come back
  // unchanged as the result, and pixel stays -1 because a stop concerns a whole row.
  const LoadRun run = RunLoad(std::move(script), 1, 2, -99);
  EXPECT_EQ(run.result, -99);
  EXPECT_EQ(run.failure.cause, Cause::Stopped);
  EXPECT_EQ(run.failure.row, 2);
  EXPECT_EQ(run.failure.pixel, -1);
}

TEST(LoadFailureHostTest, ThrowingReadIsException) {
  StreamScript script;
  script.data = Xpm("1 1 1 1", {"a c red", "a"});
  script.throw_at = 12;
  const LoadRun run = RunLoad(std::move(script), 1);
  // The exception must not leave the codec. It becomes a result of its own, apart from the
  // kFileRead that data ending early gives.
  EXPECT_EQ(run.result, kFileFormat);
  EXPECT_EQ(run.failure.cause, Cause::Exception);
}

TEST(LoadFailureHostTest, MemoryShortAtEveryAllocation) {
  const std::string text = Xpm("2 1 2 1", {"a c red", "b c blue", "ab"});
  // Tied to how many allocations a load of this file makes: were there fewer than five, the last
  // rounds would have nothing to fail and the load would succeed.
  for (std::size_t n = 1; n <= 5; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    StreamScript script;
    script.data = text;
    // Opened after the script has its copy of the text, so that the copy is not among the
    // allocations counted.
    const Quillon::Testing::AllocationScope scope(n);
    const LoadRun run = RunLoad(std::move(script), 2);
    EXPECT_EQ(run.result, kNoMemory);
    EXPECT_EQ(run.failure.cause, Cause::NoMemory);
  }
}

// A load that succeeds clears what the last one left; each thread keeps its
// own record.
TEST(LoadFailureHostTest, SuccessClearsAndThreadsKeepTheirOwn) {
  const std::string broken = Xpm("2 1 1 1", {"a c red", "ax"});
  const std::string good = Xpm("2 1 1 1", {"a c red", "aa"});
  ASSERT_EQ(RunLoad(broken, 2).failure.cause, Cause::UndefinedCode);
  // A good load on another thread would clear a shared record. Joining first makes sure it has
  // finished before this thread's record is looked at.
  std::thread other([&] { EXPECT_EQ(RunLoad(good, 2).result, kSuccess); });
  other.join();
  // Read directly, since another RunLoad on this thread would replace the record being checked.
  EXPECT_EQ(Codec::LastLoadFailure().cause, Cause::UndefinedCode);
  const LoadRun run = RunLoad(good, 2);
  EXPECT_EQ(run.result, kSuccess);
  // The same good file, now loaded on this thread, does clear the record: cause, row and code
  // length are back to their empty values.
  EXPECT_EQ(run.failure.cause, Cause::None);
  EXPECT_EQ(run.failure.row, -1);
  EXPECT_EQ(run.failure.codeLength, 0);
}

}  // namespace
