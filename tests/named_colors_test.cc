// SPDX-License-Identifier: MIT
// The named-color table checked against what can be derived without it: the
// gray ramp's formula, the pairs of names known to share a color, the quoted
// values, an ordinary sort of the names, and the X11 color database where the
// machine has one.
#include "color/named_colors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "color/x11_colors.h"
#include "quillon-xpm/color/color_parser.h"
#include "tests/support/peer_tools.h"

namespace Quillon::Xpm {
namespace {

struct Rgb {
  int red;
  int green;
  int blue;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& rgb) {
  return out << '(' << rgb.red << ", " << rgb.green << ", " << rgb.blue << ')';
}

Rgb Unpack(std::uint32_t packed) {
  return {static_cast<int>(packed & 0xFF), static_cast<int>((packed >> 8) & 0xFF),
          static_cast<int>((packed >> 16) & 0xFF)};
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// The row with exactly this name, found by walking the table.
const NamedColorEntry* RowNamed(std::string_view name) {
  for (const NamedColorEntry& row : NamedColorTable) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// The color the parser gives for `name`.
Rgb Parsed(const std::string& name) {
  ColorValue color;
  EXPECT_EQ(ParseColorSpec(name.c_str(), color), 1) << name;
  return {color.red, color.green, color.blue};
}

// 255 * n / 100 to the nearest integer, worked out as the level whose hundredfold
// lies nearest to 255 * n; the ties are resolved by the levels the table gives.
TEST(NamedColorTableTest, GrayRampFollowsTheRoundingFormula) {
  const std::map<int, int> half_cases = {{10, 26}, {30, 77}, {50, 127}, {70, 179}, {90, 229}};
  std::set<int> ties;
  for (int n = 0; n <= 100; ++n) {
    const std::string name = "Gray" + std::to_string(n);
    SCOPED_TRACE(name);
    std::vector<int> nearest;
    int nearest_distance = 100 * 255 * 100;
    for (int level = 0; level <= 255; ++level) {
      const int distance = std::abs(100 * level - 255 * n);
      if (distance < nearest_distance) {
        nearest_distance = distance;
        nearest = {level};
      } else if (distance == nearest_distance) {
        nearest.push_back(level);
      }
    }
    int expected = nearest.front();
    if (nearest.size() > 1) {
      ties.insert(n);
      ASSERT_TRUE(half_cases.contains(n));
      expected = half_cases.at(n);
      EXPECT_NE(std::find(nearest.begin(), nearest.end(), expected), nearest.end());
    }
    const NamedColorEntry* row = RowNamed(name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Unpack(row->packed), (Rgb{expected, expected, expected}));
    EXPECT_EQ(Parsed(name), (Rgb{expected, expected, expected}));
  }
  EXPECT_EQ(ties, (std::set<int>{10, 30, 50, 70, 90}));
  // No zeros in front.
  EXPECT_EQ(RowNamed("Gray07"), nullptr);
  EXPECT_EQ(FindNamedColor("Gray07"), nullptr);
}

TEST(NamedColorTableTest, QuotedValues) {
  static const std::pair<const char*, Rgb> kCases[] = {
      {"Gray1", {3, 3, 3}},           {"Gray2", {5, 5, 5}},           {"Gray25", {64, 64, 64}},
      {"Gray33", {84, 84, 84}},       {"Gray50", {127, 127, 127}},    {"Gray66", {168, 168, 168}},
      {"Gray99", {252, 252, 252}},    {"Gray100", {255, 255, 255}},   {"Gray", {126, 126, 126}},
      {"LightGray", {168, 168, 168}}, {"Aquamarine", {50, 191, 193}}, {"Red", {255, 0, 0}},
      {"Blue", {0, 0, 255}},          {"Transparent", {0, 0, 1}},     {"Black", {0, 0, 0}},
      {"White", {255, 255, 255}},
  };
  for (const auto& [name, rgb] : kCases) {
    SCOPED_TRACE(name);
    const NamedColorEntry* row = RowNamed(name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Unpack(row->packed), rgb);
    EXPECT_EQ(row->packed >> 24, 0u);
  }
}

// Every pair of rows with one color, worked out over the whole table, is one
// of the pairs known to share it, and each known pair does.
TEST(NamedColorTableTest, SharedColorsAreExactlyTheKnownPairs) {
  const std::set<std::pair<std::string, std::string>> known = {
      {"Black", "Gray0"},    {"burlywood", "Tan"},    {"DarkSalmon", "Salmon"},
      {"DimGray", "Gray33"}, {"Gray66", "LightGray"}, {"Gray96", "WhiteSmoke"},
      {"Gray100", "White"},  {"Navy", "NavyBlue"},
  };
  std::set<std::pair<std::string, std::string>> sharing;
  for (std::size_t i = 0; i < NamedColorTable.size(); ++i) {
    for (std::size_t j = i + 1; j < NamedColorTable.size(); ++j) {
      if (NamedColorTable[i].packed == NamedColorTable[j].packed) {
        sharing.emplace(NamedColorTable[i].name, NamedColorTable[j].name);
      }
    }
  }
  EXPECT_EQ(sharing, known);
  EXPECT_EQ(Unpack(RowNamed("Tan")->packed), (Rgb{222, 184, 135}));
  EXPECT_EQ(Unpack(RowNamed("Salmon")->packed), (Rgb{233, 150, 122}));
  EXPECT_EQ(Unpack(RowNamed("WhiteSmoke")->packed), (Rgb{245, 245, 245}));
  EXPECT_EQ(Unpack(RowNamed("NavyBlue")->packed), (Rgb{35, 35, 117}));
}

// The table order is what an ordinary sort of the lower-cased names gives,
// and no two names are equal lower-cased.
TEST(NamedColorTableTest, OrderIsThatOfTheLowerCasedNames) {
  std::vector<std::string> names;
  for (const NamedColorEntry& row : NamedColorTable) names.push_back(Lower(row.name));
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names, sorted);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(NamedColorTableTest, LowerCaseNamesAreTheFifteen) {
  const std::set<std::string> expected = {"burlywood", "chartreuse", "chocolate", "cornsilk",
                                          "gainsboro", "honeydew",   "ivory",     "lavender",
                                          "linen",     "moccasin",   "peru",      "purple",
                                          "seashell",  "snow",       "tomato"};
  std::set<std::string> lower_case;
  for (const NamedColorEntry& row : NamedColorTable) {
    SCOPED_TRACE(std::string(row.name));
    if (row.name == Lower(row.name)) {
      lower_case.emplace(row.name);
    } else {
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(row.name[0])));
    }
  }
  EXPECT_EQ(lower_case, expected);
}

TEST(CompareColorNamesTest, FoldsAsciiLettersAndPutsPrefixesFirst) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  static const Case kCases[] = {
      {"Gray", "Gray0", -1},
      {"Gray0", "Gray1", -1},
      {"Gray10", "Gray100", -1},
      {"Gray100", "Gray11", -1},
      {"Gray99", "Green", -1},
      {"Navy", "NavyBlue", -1},
      {"LightGoldenrod", "LightGoldenrodYellow", -1},
      {"LightGoldenrodYellow", "LightGray", -1},
      {"GRAY", "gray", 0},
      {"", "", 0},
      {"", "a", -1},
      {"Z", "a", 1},     // 'Z' folds to 'z'
      {"_", "A", -1},    // '_' (95) sorts before 'a' (97), after 'Z' (90)
      {"\xC0", "z", 1},  // unsigned bytes, not folded
      {"\xE0", "\xC0", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int forward = CompareColorNames(c.a, c.b);
    const int backward = CompareColorNames(c.b, c.a);
    EXPECT_EQ((forward > 0) - (forward < 0), c.sign);
    EXPECT_EQ((backward > 0) - (backward < 0), -c.sign);
  }
}

// 181 rows agree in name and value with the X11 color database, 50 names stand
// there with other values, and three are not there at all. A mistyped value in
// any of the 181 rows moves the first two counts.
TEST(NamedColorTableTest, AgreesWithTheX11DatabaseWhereItShould) {
  const auto database = Quillon::Testing::ReadX11Database();
  if (database.empty()) GTEST_SKIP() << "no X11 rgb.txt on this machine";

  int agree = 0;
  std::set<std::string> differ;
  std::set<std::string> absent;
  for (const NamedColorEntry& row : NamedColorTable) {
    const auto entry = database.find(Lower(row.name));
    const Rgb rgb = Unpack(row.packed);
    if (entry == database.end()) {
      absent.emplace(row.name);
    } else if (entry->second.contains({rgb.red, rgb.green, rgb.blue})) {
      ++agree;
    } else {
      differ.emplace(row.name);
    }
  }
  EXPECT_EQ(agree, 181);
  EXPECT_EQ(differ.size(), 50u);
  EXPECT_EQ(absent, (std::set<std::string>{"MediumForestGreen", "MediumGoldenrod", "Transparent"}));
  for (const char* name : {"Aquamarine", "CornflowerBlue", "ForestGreen", "Gold", "Gray",
                           "LightGray", "Navy", "Orange", "Pink"}) {
    EXPECT_TRUE(differ.contains(name)) << name;
  }
}

// Every spelling of X11's database names a row of the X11 table at X11's
// value, which the lookup that puts X11 first finds; the plain lookup finds
// the named-color table's row where that holds the name (its own value kept)
// and the same X11 row otherwise. Every row of the X11 table is a name of the
// database.
TEST(X11ColorTableTest, CoversTheX11DatabaseExactly) {
  const auto database = Quillon::Testing::ReadX11Database();
  if (database.empty()) GTEST_SKIP() << "no X11 rgb.txt on this machine";
  const auto in = [](const auto& table, const NamedColorEntry* row) {
    return row >= table.data() && row < table.data() + table.size();
  };
  std::set<const NamedColorEntry*> used;
  for (const auto& [name, values] : database) {
    SCOPED_TRACE(name);
    const NamedColorEntry* row = FindNamedColor(name.c_str(), ColorNames::X11First);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(in(X11ColorTable, row));
    const Rgb rgb = Unpack(row->packed);
    EXPECT_EQ(values, (std::set<std::vector<int>>{{rgb.red, rgb.green, rgb.blue}}));
    used.insert(row);
    const NamedColorEntry* plain = FindNamedColor(name.c_str());
    if (!in(NamedColorTable, plain)) {
      EXPECT_EQ(plain, row);
    }
  }
  EXPECT_EQ(used.size(), X11ColorTable.size());
}

}  // namespace
}  // namespace Quillon::Xpm
