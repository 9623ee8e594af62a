// SPDX-License-Identifier: MIT
// The index in front of the code table answers as the table does: every slot
// holds what CodeTableFind gives for the slot's code, for tables that hold
// the same code more than once, codes that are permutations of each other
// (one bucket), zero bytes and bytes the index does not cover; only codes
// with a quote, and one-character codes of 128 and more, hold "none" for the
// row decoder to take elsewhere.
#include "reader/code_index.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "reader/code_table.h"
#include "tests/support/alloc_fail.h"

namespace {

using namespace Quillon::Xpm;
using Quillon::Testing::AllocationScope;

constexpr int kNone = -1;

struct IndexCase {
  const char* name;
  std::size_t length;                                  // characters of a pixel code
  std::vector<std::pair<std::string, int>> inserted;   // code and ordinal, in order
  std::vector<std::pair<std::string, int>> expected;   // pixel code as read, ordinal or kNone
};

// Two-character codes with the byte sum of "az", in both orders: one bucket.
std::vector<std::pair<std::string, int>> SameSumCodes() {
  std::vector<std::pair<std::string, int>> codes;
  int ordinal = 0;
  for (char a = 'a'; a <= 'z'; ++a) {
    const char b = static_cast<char>('a' + 'z' - a);
    codes.push_back({std::string{a, b}, ordinal++});
  }
  // Every fifth code again, later: the newer ordinal wins.
  for (std::size_t i = 0; i < 26; i += 5) codes.push_back({codes[i].first, ordinal++});
  return codes;
}

const IndexCase kIndexCases[] = {
    {"EmptyTable", 2, {}, {{"ab", kNone}, {std::string(2, '\0'), kNone}}},
    {"DuplicateTakesLaterOrdinal", 2, {{"ab", 3}, {"cd", 4}, {"ab", 7}}, {{"ab", 7}, {"cd", 4}}},
    {"PermutationsKeepTheirOwn",
     2,
     {{"ab", 1}, {"ba", 2}, {"ab", 3}, {"ba", 4}, {"ab", 5}},
     {{"ab", 5}, {"ba", 4}, {"aa", kNone}}},
    {"OneLongChainWithDuplicates",
     2,
     SameSumCodes(),
     {{"az", 26}, {"za", 31}, {"by", 1}, {"fu", 27}, {"ay", kNone}}},
    {"ZeroSecondByteIsTheOneCharacterCode",
     2,
     {{std::string("a\0", 2), 5}, {"ab", 6}},
     {{std::string("a\0", 2), 5}, {"ab", 6}, {std::string("b\0", 2), kNone}}},
    {"ZeroFirstByteIsTheEmptyCode",
     2,
     {{std::string("\0q", 2), 6}, {std::string("\0r", 2), 8}},
     {{std::string("\0q", 2), 8}, {std::string("\0\0", 2), 8}, {std::string("\0~", 2), 8}}},
    // (0xE9 + 'a') % 257 == '$' + '%': the 7-bit code shares the bucket of
    // one the index leaves to the table, as "\x81\x80" shares the empty one's.
    {"HighBytesShareBucketsWithCoveredCodes",
     2,
     {{"$%", 1}, {"\xE9" "a", 2}, {"\x81\x80", 3}, {std::string("\0a", 2), 4}},
     {{"$%", 1}, {std::string("\0b", 2), 4}}},
    {"LongerCodeIsNotAPixelCode", 2, {{"abc", 1}, {"ab", 2}, {"abd", 3}}, {{"ab", 2}}},
    {"OneCharacterDuplicatesQuoteZeroAndHighByte",
     1,
     {{" ", 0}, {".", 1}, {" ", 2}, {"\"", 3}, {std::string(1, '\0'), 4}, {"\xE9", 5}},
     {{" ", 2}, {".", 1}, {"\"", kNone}, {std::string(1, '\0'), 4}, {"\xE9", kNone}, {"a", kNone}}},
    {"QuoteInEitherPlaceOrAfterAZero",
     2,
     {{"a\"", 1}, {"\"a", 2}, {std::string("\0\"", 2), 3}, {"ab", 4}},
     {{"a\"", kNone}, {"\"a", kNone}, {std::string("\0\"", 2), kNone}, {std::string("\0a", 2), 3},
      {"ab", 4}}},
    {"OneCharacterIndexSkipsTwoCharacterCodes",
     1,
     {{"ab", 1}, {"a", 2}, {"b\0", 3}},
     {{"a", 2}, {"b", 3}, {"c", kNone}}},
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

// What the index must answer for a pixel code as read: none for a quote or,
// at one character, a byte of 128 or more; otherwise what the table answers
// for the code up to its first zero.
int IndexAnswer(const std::string& code) {
  if (code.find('"') != std::string::npos) return kNone;
  if (code.size() == 1 && static_cast<unsigned char>(code[0]) >= kCodeIndexBytes) return kNone;
  const CodeEntry* entry = CodeTableFind(std::string(code.c_str()).c_str());
  return entry == nullptr ? kNone : entry->index;
}

int SlotAnswer(std::uint16_t slot) { return slot == kCodeIndexNone ? kNone : slot; }

class CodeIndexCaseTest : public testing::TestWithParam<IndexCase> {
 protected:
  void SetUp() override { ASSERT_EQ(CodeTableCreate(), 1); }
  void TearDown() override { CodeTableDestroy(); }
};

TEST_P(CodeIndexCaseTest, EverySlotIsWhatTheTableFinds) {
  const IndexCase& c = GetParam();
  for (const auto& [code, ordinal] : c.inserted) {
    CodeEntry entry;
    std::memcpy(entry.code, code.data(), code.size());
    entry.index = static_cast<std::uint8_t>(ordinal);
    ASSERT_EQ(CodeTableInsert(entry), 1);
  }
  CodeIndex index;
  ASSERT_TRUE(index.Allocate(c.length));
  index.Fill();
  const std::uint16_t* slots = index.slots();
  ASSERT_NE(slots, nullptr);

  if (c.length == 1) {
    for (std::uint32_t byte = 0; byte < kCodeIndexOneCharSlots; ++byte) {
      const std::string code(1, static_cast<char>(byte));
      ASSERT_EQ(SlotAnswer(slots[byte]), IndexAnswer(code)) << "code " << byte;
    }
  } else {
    for (std::uint32_t first = 0; first < kCodeIndexBytes; ++first) {
      for (std::uint32_t second = 0; second < kCodeIndexBytes; ++second) {
        const std::string code{static_cast<char>(first), static_cast<char>(second)};
        ASSERT_EQ(SlotAnswer(slots[CodeIndexSlot(first, second)]), IndexAnswer(code))
            << "code " << first << " " << second;
      }
    }
  }
  for (const auto& [code, ordinal] : c.expected) {
    const auto first = static_cast<unsigned char>(code[0]);
    const std::size_t slot =
        c.length == 1 ? first : CodeIndexSlot(first, static_cast<unsigned char>(code[1]));
    EXPECT_EQ(SlotAnswer(slots[slot]), ordinal) << "code \"" << code << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, CodeIndexCaseTest, testing::ValuesIn(kIndexCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodeIndexTest, LongerCodesGetNoSlots) {
  for (const std::size_t length : {0u, 3u, 7u}) {
    CodeIndex index;
    const AllocationScope scope;
    EXPECT_TRUE(index.Allocate(length));
    EXPECT_EQ(index.slots(), nullptr);
    EXPECT_EQ(scope.Stats().nothrow_calls, 0u);
    index.Fill();
  }
}

TEST(CodeIndexTest, FailedAllocationLeavesNoSlots) {
  for (const std::size_t length : {1u, 2u}) {
    CodeIndex index;
    const AllocationScope scope(0);
    EXPECT_FALSE(index.Allocate(length));
    EXPECT_TRUE(scope.Failed());
    EXPECT_EQ(index.slots(), nullptr);
  }
}

TEST(CodeIndexTest, WithoutATableEverySlotIsNone) {
  CodeTableDestroy();
  CodeIndex index;
  ASSERT_TRUE(index.Allocate(1));
  index.Fill();
  for (std::uint32_t c = 0; c < kCodeIndexOneCharSlots; ++c) {
    EXPECT_EQ(index.slots()[c], kCodeIndexNone);
  }
}

}  // namespace
