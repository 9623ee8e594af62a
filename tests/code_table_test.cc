// SPDX-License-Identifier: MIT
#include "reader/code_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/alloc_fail.h"

namespace {

using namespace Quillon::Xpm;
using Quillon::Testing::AllocationScope;

// The length isn't checked here: the code and its terminator must fit in entry.code. The longest
// code passed in has seven characters.
CodeEntry Entry(const std::string& code, std::uint8_t index) {
  CodeEntry entry;
  std::memcpy(entry.code, code.data(), code.size());
  entry.code[code.size()] = '\0';
  entry.index = index;
  return entry;
}

// A fresh table per test, destroyed afterwards.
class CodeTableTest : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so
  // CodeTableDestroy has to cope with a table that was not created.
  void SetUp() override { ASSERT_EQ(CodeTableCreate(), 1); }
  void TearDown() override { CodeTableDestroy(); }

  static void Insert(const std::string& code, std::uint8_t index) {
    // ASSERT_EQ returns from this helper alone, so the calling test carries on after a failed
    // insertion.
    ASSERT_EQ(CodeTableInsert(Entry(code, index)), 1) << code;
  }
  // The found entry's index, or -1.
  static int Find(const std::string& key) {
    const CodeEntry* entry = CodeTableFind(key.c_str());
    // The stored index is an unsigned byte, 0 to 255, so -1 can't be mistaken for one.
    return entry == nullptr ? -1 : entry->index;
  }
};

struct HashCase {
  const char* name;
  std::string text;
  std::int32_t bucket;
};

// The bytes must be added as unsigned values: 129 + 128 is 257, which wraps to 0, while signed
// chars would sum to -255. Seven bytes of 255 give 1785, and taking off 6 * 257 leaves 243.
const HashCase kHashCases[] = {
    {"Empty", "", 0},
    {"Dot", ".", 46},
    {"Byte233", "\xE9", 233},
    {"Bytes129And128WrapToZero", "\x81\x80", 0},
    {"SumOfSevenHighBytes", std::string(7, '\xFF'), (7 * 255) % 257},
    {"PermutationsShareBucket", "ba", ('a' + 'b') % 257},
};

TEST(CodeHashTest, SumsBytesUnsignedModulo257) {
  for (const HashCase& c : kHashCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodeHash(c.text.c_str()), c.bucket);
  }
}

// Each table: the codes inserted in order (index = position), then the keys
// looked up with the index expected (-1: not found).
struct LookupCase {
  const char* name;
  std::vector<std::string> inserted;
  std::vector<std::pair<std::string, int>> lookups;
};

// Codes with the same bytes in another order share a bucket: " ." and ". " both sum to 32 + 46 =
// 78. The bucket alone can't decide a match, so the full text has to be compared.
const LookupCase kLookupCases[] = {
    {"EmptyTableFindsNothing", {}, {{"a", -1}, {"", -1}, {"  ", -1}}},
    {"PermutationsEachFoundWithOwnIndex", {"ab", "ba"}, {{"ab", 0}, {"ba", 1}, {"aa", -1}}},
    {"LaterDuplicateWins", {"x", "y", "x"}, {{"x", 2}, {"y", 1}}},
    {"PrefixesDoNotMatch", {"ab", "c"}, {{"a", -1}, {"abc", -1}, {"cc", -1}, {"c", 1}}},
    {"SpaceDotAndQuoteCodes", {" .", "\"", ". "}, {{" .", 0}, {"\"", 1}, {". ", 2}, {" ", -1}}},
    {"HighBytes", {"\xE9", "\x81\x80", ""}, {{"\xE9", 0}, {"\x81\x80", 1}, {"", 2}}},
    {"SevenCharacterCodes",
     {"abcdefg", "abcdefh"},
     {{"abcdefg", 0}, {"abcdefh", 1}, {"abcdef", -1}}},
    {"KeyLongerThanAnyCode", {"abcdefg"}, {{"abcdefgh", -1}}},
};

class CodeTableLookupTest : public CodeTableTest, public testing::WithParamInterface<LookupCase> {};

TEST_P(CodeTableLookupTest, FindsMostRecentExactMatch) {
  const LookupCase& c = GetParam();
  for (std::size_t i = 0; i < c.inserted.size(); ++i) {
    Insert(c.inserted[i], static_cast<std::uint8_t>(i));
  }
  for (const auto& [key, index] : c.lookups) {
    EXPECT_EQ(Find(key), index) << "key '" << key << "'";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CodeTableLookupTest, testing::ValuesIn(kLookupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CodeTableTest, FoundEntryKeepsItsCodeAndIndex) {
  Insert("Zq", 3);
  Insert("Zq", 7);
  const CodeEntry* entry = CodeTableFind("Zq");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->code, "Zq");
  EXPECT_EQ(entry->index, 7);
}

TEST_F(CodeTableTest, StoresACopyOfTheCallersRecord) {
  CodeEntry entry = Entry("k", 4);
  ASSERT_EQ(CodeTableInsert(entry), 1);
  // If the table referred to the caller's record instead of a copy, these two writes would show in
  // the lookups below.
  entry.code[0] = 'm';
  entry.index = 9;
  EXPECT_EQ(Find("k"), 4);
  EXPECT_EQ(Find("m"), -1);
}

TEST_F(CodeTableTest, UnterminatedCallerCodeIsCutAtSevenCharacters) {
  CodeEntry entry;
  // Fills the array to its last byte and leaves no terminator, so the insertion has to bound the
  // text itself.
  std::memset(entry.code, 'q', sizeof entry.code);
  entry.index = 5;
  ASSERT_EQ(CodeTableInsert(entry), 1);
  EXPECT_EQ(Find("qqqqqqq"), 5);
  EXPECT_EQ(Find("qqqqqqqq"), -1);
}

TEST_F(CodeTableTest, AllCodesOfAFullPaletteAreFound) {
  // 256 two-character codes, many sharing buckets.
  std::vector<std::string> codes;
  for (int i = 0; i < 256; ++i) {
    // The two characters are the base-16 digits of i, counted from '!' (33): i = 18 gives bytes 34
    // and 35. The byte sums run from 66 to 96, so the 256 codes fall into just 31 buckets.
    codes.push_back({static_cast<char>('!' + i / 16), static_cast<char>('!' + i % 16)});
    Insert(codes.back(), static_cast<std::uint8_t>(i));
  }
  // Looked up after the last insertion, so a code lost when a later one joined its bucket would
  // show.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(Find(codes[static_cast<std::size_t>(i)]), i);
}

TEST_F(CodeTableTest, RecreatedTableForgetsEarlierCodes) {
  Insert("a", 1);
  CodeTableDestroy();
  ASSERT_EQ(CodeTableCreate(), 1);
  EXPECT_EQ(Find("a"), -1);
}

TEST(CodeTableMemoryTest, CreateFailsWhenHeadsCannotBeObtained) {
  // The scope has to be in place before the table is created, which the fixture's SetUp would not
  // allow.
  const AllocationScope scope(0);
  EXPECT_EQ(CodeTableCreate(), 0);
  EXPECT_TRUE(scope.Failed());
  EXPECT_EQ(CodeTableFind(""), nullptr);
  EXPECT_EQ(CodeTableInsert(Entry("a", 0)), 0);
  CodeTableDestroy();  // harmless without a table
}

TEST(CodeTableMemoryTest, FailedInsertLeavesTableUnchangedAndDestroyFreesAll) {
  const AllocationScope scope(2);  // heads, "a", then the second insertion fails
  ASSERT_EQ(CodeTableCreate(), 1);
  ASSERT_EQ(CodeTableInsert(Entry("a", 1)), 1);
  // Uses the code already stored, so a half-done insertion would show below as index 2 or as a
  // missing entry.
  EXPECT_EQ(CodeTableInsert(Entry("a", 2)), 0);
  EXPECT_TRUE(scope.Failed());
  const CodeEntry* entry = CodeTableFind("a");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->index, 1);
  CodeTableDestroy();
  EXPECT_EQ(scope.Stats().live_bytes, 0u);
}

TEST(CodeTableMemoryTest, OneAllocationPerInsertionNoneToFind) {
  const AllocationScope scope;
  ASSERT_EQ(CodeTableCreate(), 1);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(CodeTableInsert(Entry("d", 0)), 1);
  for (int i = 0; i < 100; ++i) (void)CodeTableFind("d");
  // One allocation for the heads and ten for the insertions: a repeated code takes a new one, and
  // the hundred lookups add none.
  EXPECT_EQ(scope.Stats().nothrow_calls, 11u);
  CodeTableDestroy();
  EXPECT_EQ(scope.Stats().live_bytes, 0u);
}

TEST(CodeTableThreadTest, EachThreadHasItsOwnTable) {
  ASSERT_EQ(CodeTableCreate(), 1);
  ASSERT_EQ(CodeTableInsert(Entry("m", 1)), 1);
  // Stays -2 if the thread sets nothing; -3 means its table could not be created, and -1 is the
  // expected miss.
  int other_found = -2;
  std::thread other([&] {
    const bool created = CodeTableCreate() == 1;
    const CodeEntry* entry = CodeTableFind("m");
    other_found = !created ? -3 : entry == nullptr ? -1 : entry->index;
    CodeTableDestroy();
  });
  // The join makes other_found readable without a race. It also means the other thread's
  // CodeTableDestroy has run, so the lookup below shows that this thread's table survived it.
  other.join();
  EXPECT_EQ(other_found, -1);
  const CodeEntry* entry = CodeTableFind("m");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->index, 1);
  CodeTableDestroy();
}

}  // namespace
