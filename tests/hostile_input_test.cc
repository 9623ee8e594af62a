// SPDX-License-Identifier: MIT
// Files built to hurt a parser (tests/data, each named for its fault):
// sizes at and past every limit, counts that promise far more than the file
// holds, text that never ends, NUL and 0xFF bytes where text is expected, and
// pieces longer than their buffers. Each gives its result code for the load
// and for the information request, reads each byte at most once whatever its
// header claims, and keeps its memory within one row of the largest width.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/scripted_stream.h"
#include "reader/code_table.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/test_util.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::StreamScript;
using Quillon::Testing::AllocationScope;
using Quillon::Testing::LoadRun;

using Bytes = std::vector<std::uint8_t>;

using namespace Quillon::Testing::Results;

// One row of the widest image at four bytes a pixel, with room for the code
// table and the color entries: no header makes a load take more.
constexpr std::size_t kPeakBytesMax = 256 * 1024;

struct Rgb {
  int red = -1;  // -1: not checked
  int green = 0;
  int blue = 0;
};

struct HostileCase {
  const char* file;
  std::int32_t load;
  std::int32_t info;
  std::vector<Bytes> rows;  // delivered before the load ended
  Rgb first_color = {};     // palette entry 0, when checked
};

const HostileCase kCases[] = {
    // Geometry: 32767 is the largest side, anything else outside 1..32767 is
    // refused, by the information request too.
    {"width-32767.xpm", kFileRead, kSuccess, {}},
    {"height-32767.xpm", kFileRead, kSuccess, {{0}, {0}}},
    {"width-32768.xpm", kUnsupported, kFileFormat, {}},
    {"height-32768.xpm", kUnsupported, kFileFormat, {}},
    {"width-2147483647.xpm", kUnsupported, kFileFormat, {}},
    {"height-2147483647.xpm", kUnsupported, kFileFormat, {}},
    {"width-height-2147483647.xpm", kUnsupported, kFileFormat, {}},
    {"width-minus-1.xpm", kUnsupported, kFileFormat, {}},
    {"height-minus-1.xpm", kUnsupported, kFileFormat, {}},
    {"announces-32767x32767.xpm", kFileRead, kSuccess, {}},
    // 4294967295 colors: byte-coded, 256 color lines wanted, two there.
    {"colors-4294967295.xpm", kFileRead, kSuccess, {}},
    {"chars-per-pixel-7.xpm", kSuccess, kSuccess, {{1, 0}}, {255, 0, 0}},
    {"chars-per-pixel-8.xpm", kUnsupported, kFileFormat, {}},
    {"chars-per-pixel-2147483647.xpm", kUnsupported, kFileFormat, {}},
    {"values-80-chars.xpm", kSuccess, kSuccess, {{0}}},
    {"values-81-chars.xpm", kInvalidHeader, kFileFormat, {}},
    // An unclosed comment swallows the rest of the file.
    {"unclosed-comment-before-values.xpm", kInvalidHeader, kFileFormat, {}},
    {"unclosed-comment-in-colors.xpm", kFileRead, kSuccess, {}},
    {"unclosed-comment-after-rows.xpm", kSuccess, kSuccess, {{0}, {0}}},
    {"unclosed-values-string.xpm", kInvalidHeader, kFileFormat, {}},
    {"unclosed-row-string.xpm", kFileRead, kSuccess, {{0}}},
    {"unclosed-short-row-string.xpm", kFileRead, kSuccess, {}},
    // A code, key or value is zero-terminated text: a NUL ends it there.
    {"nul-in-code.xpm", kSuccess, kSuccess, {{1, 0}}, {255, 0, 0}},
    {"ff-in-code.xpm", kSuccess, kSuccess, {{1, 0, 1}}, {255, 0, 0}},
    {"nul-in-key.xpm", kSuccess, kSuccess, {{0}}, {255, 0, 0}},
    {"ff-in-key.xpm", kSuccess, kSuccess, {{0}}, {0, 255, 0}},
    {"nul-in-value.xpm", kSuccess, kSuccess, {{0}}, {240, 0, 0}},
    {"ff-in-value.xpm", kSuccess, kSuccess, {{0}}, {0, 240, 0}},
    // A code may hold a quote, which the reader counts all the same: after
    // this one, what the loader takes for the row's opening quote ends a
    // string, and the row's "/*" opens a comment that runs to the end.
    {"quote-in-code.xpm", kFileRead, kSuccess, {}},
    // A value is cut after 39 characters: 38 hex digits are no hex form, so
    // the fallback gray; after a cut, the rest of the value begins the next key.
    {"long-color-value.xpm", kSuccess, kSuccess, {{0}}, {128, 128, 128}},
    {"long-value-then-pairs.xpm", kSuccess, kSuccess, {{0}}, {0, 255, 0}},
    // A key is cut after 2 characters and the third dropped: "colr" is the
    // key "co" with the value "r", an unknown name, so red.
    {"long-key.xpm", kSuccess, kSuccess, {{0}}, {255, 0, 0}},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.file; }

std::string TestName(const testing::TestParamInfo<HostileCase>& info) {
  std::string name;
  for (const char* c = info.param.file; *c != '.'; ++c) name += *c == '-' ? '_' : *c;
  return name;
}

class HostileInputTest : public testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    text_ = Quillon::Testing::ReadFileBytes(std::string(XPM_TEST_DATA_DIR "/") + GetParam().file);
    ASSERT_FALSE(text_.empty());
  }
  std::string text_;
};

TEST_P(HostileInputTest, LoadGivesItsCodeWithinBoundedWork) {
  const HostileCase& c = GetParam();
  const std::size_t row_bytes = c.rows.empty() ? 0 : c.rows[0].size();
  const AllocationScope scope;
  {
    StreamScript script;
    script.data = text_;
    const LoadRun run = Quillon::Testing::RunLoad(std::move(script), row_bytes);
    EXPECT_EQ(run.result, c.load);
    std::vector<Bytes> rows;
    for (const auto& row : run.rows) rows.push_back(row.bytes);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(run.script.closes, 1);
    EXPECT_LE(run.script.reads, text_.size() + 3);
    if (c.first_color.red >= 0) {
      ASSERT_FALSE(run.palette.empty());
      EXPECT_EQ(run.palette[0].rgbRed, c.first_color.red);
      EXPECT_EQ(run.palette[0].rgbGreen, c.first_color.green);
      EXPECT_EQ(run.palette[0].rgbBlue, c.first_color.blue);
    }
  }
  EXPECT_EQ(scope.Stats().live_bytes, 0u);
  EXPECT_LE(scope.Stats().peak_bytes, kPeakBytesMax);
}

TEST_P(HostileInputTest, InformationGivesItsCode) {
  StreamScript script;
  script.data = text_;
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
  FILEINFO info;
  INFODISPATCH record =
      Quillon::Host::MakeInfoRecord(&info, Quillon::Host::OpenScripted(&script), &redirects);
  Codec codec;
  EXPECT_EQ(codec.fltInfo(&record), GetParam().info);
  EXPECT_EQ(script.closes, 0);
  (void)redirects.Close(record.fd);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileInputTest, testing::ValuesIn(kCases), TestName);

// The tallest image: row numbers and their counter reach 32766 and stop.
TEST(HostileGeometryTest, TallestImageLoadsEveryRow) {
  std::string text = "\"1 32767 1 1\" \"a c #000000\"";
  for (int r = 0; r < 32767; ++r) text += " \"a\"";
  const LoadRun run = Quillon::Testing::RunLoad(text, 1);
  EXPECT_EQ(run.result, kSuccess);
  ASSERT_EQ(run.rows.size(), 32767u);
  EXPECT_EQ(run.rows.front().flags, 7u);
  EXPECT_EQ(run.rows.back().row, 32766);
  EXPECT_EQ(run.rows.back().flags, 11u);
}

// The worst case of the byte-sum hash: 256 codes of one bucket, so every
// lookup walks one chain of up to 256 entries. The load is still right; what
// it costs a pixel, next to codes that spread over the buckets, is measured
// by bench/hash_worst_case_bench.cc.
TEST(HostileCodesTest, AllCodesInOneBucketLoad) {
  std::vector<std::string> codes;
  for (char a = '#'; a <= '~' && codes.size() < 256; ++a) {
    for (char b = '#'; b <= '~' && codes.size() < 256; ++b) {
      const int c = 3 * 'P' - a - b;
      if (c >= '#' && c <= '~') codes.push_back({a, b, static_cast<char>(c)});
    }
  }
  ASSERT_EQ(codes.size(), 256u);
  std::set<std::int32_t> buckets;
  for (const std::string& code : codes) buckets.insert(Quillon::Xpm::CodeHash(code.c_str()));
  ASSERT_EQ(buckets.size(), 1u);

  std::string text = "\"16 16 256 3\"";
  for (std::size_t k = 0; k < 256; ++k) text += " \"" + codes[k] + " c #000000\"";
  std::vector<Bytes> expected;
  for (std::size_t y = 0; y < 16; ++y) {
    text += " \"";
    expected.emplace_back();
    for (std::size_t x = 0; x < 16; ++x) {
      // Rows walk the colors backwards, so late and early entries of the chain alternate.
      const std::size_t color = (x % 2 == 0 ? 255 - 16 * y - x : 16 * y + x) % 256;
      text += codes[color];
      expected.back().push_back(static_cast<std::uint8_t>(color));
    }
    text += "\"";
  }
  const LoadRun run = Quillon::Testing::RunLoad(text, 16);
  EXPECT_EQ(run.result, kSuccess);
  std::vector<Bytes> rows;
  for (const auto& row : run.rows) rows.push_back(row.bytes);
  EXPECT_EQ(rows, expected);
}

}  // namespace
