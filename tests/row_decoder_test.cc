// SPDX-License-Identifier: MIT
// The row decoder on its own, from just after a row string's opening quote:
// codes answered by the index and by the table side by side, and codes that
// run into a quote, after which the character reader takes over (a comment
// there is dropped, as anywhere outside a string).
#include "reader/row_decoder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/memory_stream.h"
#include "host/stream.h"
#include "reader/char_reader.h"
#include "reader/code_index.h"
#include "reader/code_table.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Bytes = std::vector<std::uint8_t>;

struct RowCase {
  const char* name;
  std::size_t length;                                  // characters of a code
  std::vector<std::pair<std::string, int>> codes;      // defined, in order
  std::string text;                                    // after the opening quote
  bool decoded;
  Bytes row;                                           // when decoded
};

const RowCase kRowCases[] = {
    {"TwoCharIndexAndTable",
     2,
     {{"ab", 0}, {"ba", 1}, {"\xE9" "a", 2}, {"$%", 3}, {"ab", 4}},
     "abba\xE9" "a$%\"",
     true,
     {4, 1, 2, 3}},
    {"TwoCharQuoteFirstThenComment",
     2,
     {{"ab", 0}, {"\"c", 1}},
     "ab\"/* dropped */c",
     true,
     {0, 1}},
    {"TwoCharQuoteFirstThenSlash", 2, {{"ab", 0}, {"\"/", 1}}, "ab\"/x", true, {0, 1}},
    {"TwoCharQuoteSecondThenComment",
     2,
     {{"a\"", 0}, {"xy", 1}},
     "a\"/**/xy",
     true,
     {0, 1}},
    {"TwoCharQuoteFirstThenEnd", 2, {{"ab", 0}, {"\"", 1}}, "ab\"", false, {}},
    {"TwoCharQuoteFirstUndefined", 2, {{"ab", 0}}, "ab\"c", false, {}},
    {"TwoCharZeroFirstIsEmptyCode",
     2,
     {{std::string("\0q", 2), 5}},
     std::string("\0z\0\xE9", 4),
     true,
     {5, 5}},
    {"TwoCharUndefinedHighByte", 2, {{"ab", 0}}, "a\xE9", false, {}},
    {"OneCharIndexTableAndQuote",
     1,
     {{"a", 0}, {"\xE9", 1}, {"\"", 2}, {"b", 3}},
     "a\xE9\"/**/b",
     true,
     {0, 1, 2, 3}},
    {"OneCharUndefined", 1, {{"a", 0}}, "ab", false, {}},
    {"OneCharUndefinedHighByte", 1, {{"a", 0}}, "a\x81", false, {}},
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class RowDecoderTest : public testing::TestWithParam<RowCase> {
 protected:
  void SetUp() override { ASSERT_EQ(Quillon::Xpm::CodeTableCreate(), 1); }
  void TearDown() override { Quillon::Xpm::CodeTableDestroy(); }
};

// Through the index, and with no index (every code through the table): the
// same answer.
TEST_P(RowDecoderTest, DecodesAsTheTableAnswers) {
  const RowCase& c = GetParam();
  for (const auto& [code, ordinal] : c.codes) {
    Quillon::Xpm::CodeEntry entry;
    std::memcpy(entry.code, code.data(), code.size());
    entry.index = static_cast<std::uint8_t>(ordinal);
    ASSERT_EQ(Quillon::Xpm::CodeTableInsert(entry), 1);
  }
  Quillon::Xpm::CodeIndex index;
  ASSERT_TRUE(index.Allocate(c.length));
  index.Fill();
  // A failing row: as many codes as its text begins, the last one cut short.
  const std::size_t width =
      c.decoded ? c.row.size() : (c.text.size() + c.length - 1) / c.length;
  for (const std::uint16_t* slots : {index.slots(), static_cast<const std::uint16_t*>(nullptr)}) {
    SCOPED_TRACE(slots != nullptr ? "index" : "table");
    const Bytes bytes(c.text.begin(), c.text.end());
    const std::unique_ptr<KernelStream> stream(Quillon::Host::OpenMemoryReader(bytes));
    XpmResetReader();
    XpmInString = 1;  // just after the row's opening quote
    Bytes row(width, 0xAA);
    RowDecodeFailure failure;
    const bool decoded = XpmDecodeRow(XpmByteReads{Quillon::Host::StreamRead, stream.get()},
                                      c.length, width, slots, row.data(), failure);
    EXPECT_EQ(decoded, c.decoded);
    if (c.decoded) {
      EXPECT_EQ(row, c.row);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, RowDecoderTest, testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
