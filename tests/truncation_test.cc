// SPDX-License-Identifier: MIT
// Valid files of every kind the loader reads, cut after every byte. A cut
// before the values string closes is an invalid header; a cut before the last
// row's pixels are complete is a read error, with every row before the cut
// delivered; any longer prefix loads whole. Whatever the cut, the stream is
// opened and closed once, nothing is left allocated, and the load reads each
// byte at most once.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/scripted_stream.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/test_util.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Testing::AllocationScope;
using Quillon::Testing::LoadRun;

using Bytes = std::vector<std::uint8_t>;

using namespace Quillon::Testing::Results;

struct Kind {
  std::string name;
  std::string text;
  std::int32_t width = 0;
  std::size_t pixel_chars = 0;  // characters of one pixel in a row string
  std::size_t color_lines = 0;
  std::vector<Bytes> rows;  // what a whole load delivers
};

// A bitmap with a pattern of pixels (8 bits: below `colors`) saved by the
// codec, with the rows a load of the file gives back. The text stays empty
// when the save fails, which the test refuses.
Kind Saved(std::string name, std::int32_t bits, std::int32_t width, std::int32_t height,
           std::int32_t colors) {
  Kind kind{std::move(name), {}, width, 0, 0, {}};
  Bitmap bitmap;
  std::vector<Quillon::Kernel::RgbQuad> palette;
  for (std::int32_t k = 0; k < colors; ++k) {
    palette.push_back({static_cast<std::uint8_t>(5 * k), static_cast<std::uint8_t>(255 - k),
                       static_cast<std::uint8_t>(3 * k), 0});
  }
  if (!bitmap.Allocate(bits, width, height) || !bitmap.SetPalette(palette)) return kind;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < bitmap.RowBytes(); ++i) {
      const auto value = static_cast<std::size_t>(y) * 37 + i * 11 + 5;
      bitmap.Row(y)[i] = static_cast<std::uint8_t>(
          bits == 8 ? value % static_cast<std::size_t>(colors) : value % 256);
    }
    kind.rows.emplace_back(bitmap.Row(y), bitmap.Row(y) + bitmap.RowBytes());
  }
  Quillon::Host::MemoryFile file;
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(&file);
  SAVEDISPATCH record = Quillon::Host::MakeSaveRecord(L"cut.xpm", &redirects, &bitmap);
  Codec codec;
  if (codec.fltSave(&record) != kSuccess) return kind;
  kind.text.assign(file.bytes.begin(), file.bytes.end());
  const bool two_chars = bits != 8 || colors > 64;
  kind.pixel_chars = (two_chars ? 2 : 1) * Quillon::Host::BytesPerPixel(bits);
  kind.color_lines = bits == 8 ? static_cast<std::size_t>(colors) : 256;
  return kind;
}

// Comments before, between and after the strings, a hotspot, 's' pairs,
// names, a tab, "/*" as pixel data and rows without commas.
Kind Commented() {
  return {"CommentsBetweenStrings",
          Quillon::Testing::ReadFileBytes(XPM_TEST_DATA_DIR "/comments-between-strings.xpm"),
          4,
          1,
          5,
          {{0, 0, 1, 2}, {3, 4, 2, 1}, {2, 4, 3, 0}, {1, 2, 4, 0}}};
}

std::vector<Kind> Kinds() {
  return {Saved("OneCharCodes", 8, 5, 3, 6), Saved("TwoCharCodes", 8, 3, 2, 70),
          Saved("ByteCoded16", 16, 2, 2, 0), Saved("ByteCoded24", 24, 2, 2, 0),
          Saved("ByteCoded32", 32, 1, 3, 0), Commented()};
}

// Where the string literals of a C text stand, comments outside strings
// skipped the way the format reads them ("/*/" does not close a comment).
struct Literal {
  std::size_t open = 0;
  std::size_t close = std::string::npos;
};

std::vector<Literal> StringLiterals(std::string_view text) {
  std::vector<Literal> literals;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      literals.push_back({i, text.find('"', i + 1)});
      i = literals.back().close;
    } else if (text.substr(i, 2) == "/*") {
      i = text.find("*/", i + 2);
      if (i != std::string::npos) ++i;
    }
    if (i == std::string::npos) break;
  }
  return literals;
}

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

class TruncationTest : public testing::TestWithParam<Kind> {};

TEST_P(TruncationTest, EveryPrefixGivesItsCode) {
  const Kind& kind = GetParam();
  const auto height = static_cast<std::int32_t>(kind.rows.size());
  const std::size_t row_bytes = kind.rows[0].size();
  const std::vector<Literal> literals = StringLiterals(kind.text);
  ASSERT_GE(literals.size(), 1 + kind.color_lines + kind.rows.size());
  const std::size_t values_close = literals[0].close;
  // A row is delivered once the cut leaves all its pixels.
  std::vector<std::size_t> pixels_end;
  for (std::size_t r = 0; r < kind.rows.size(); ++r) {
    pixels_end.push_back(literals[1 + kind.color_lines + r].open + 1 +
                         static_cast<std::size_t>(kind.width) * kind.pixel_chars);
  }

  for (std::size_t length = 0; length <= kind.text.size(); ++length) {
    SCOPED_TRACE("first " + std::to_string(length) + " bytes");
    std::size_t rows = 0;
    while (rows < pixels_end.size() && pixels_end[rows] <= length) ++rows;
    const std::int32_t expected = length <= values_close    ? kInvalidHeader
                                  : rows < kind.rows.size() ? kFileRead
                                                            : kSuccess;
    const AllocationScope scope;
    {
      Quillon::Host::StreamScript script;
      script.data = kind.text.substr(0, length);
      const LoadRun run = Quillon::Testing::RunLoad(std::move(script), row_bytes);
      EXPECT_EQ(run.result, expected);
      ASSERT_EQ(run.rows.size(), rows);
      for (std::size_t r = 0; r < rows; ++r) {
        const auto row = static_cast<std::int32_t>(r);
        EXPECT_EQ(run.rows[r].row, row);
        EXPECT_EQ(run.rows[r].flags, 3u | (row == 0 ? 4u : 0u) | (row == height - 1 ? 8u : 0u));
        EXPECT_EQ(run.rows[r].bytes, kind.rows[r]) << "row " << r;
      }
      EXPECT_EQ(run.script.opens, 1);
      EXPECT_EQ(run.script.closes, 1);
      // Each byte once, and the end of data asked for a bounded number of times.
      EXPECT_LE(run.script.reads, length + 3);
    }
    EXPECT_EQ(scope.Stats().live_bytes, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TruncationTest, testing::ValuesIn(Kinds()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
