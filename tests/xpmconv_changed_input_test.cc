// SPDX-License-Identifier: MIT
// A PNG rewritten while from-png reads it: the read-fault shim copies another
// image over the file just before one of its readings starts. A file whose
// rows are too many to keep is read once for each pass, and a change before
// any reading after the first, with or without --colors, is refused ("changed
// while it was read"), never converted; a file whose rows are kept is read
// once, so that the rewrite comes too late to matter and the output is the
// first image's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/png_files.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace {

using namespace Quillon::Testing;

// Stripes of four levels of 2-bit gray, `shift` rows down, the first rows
// noise. At 4096 x 1100 the rows, as from-png takes them (four bytes a
// pixel), are more than it keeps, and the file (some 100 KB) more than is
// read whole; at 64 x 8 the rows are kept.
PngFile Stripes(std::uint32_t width, std::uint32_t height, std::uint32_t shift) {
  PngFile png;
  png.width = width;
  png.height = height;
  png.bit_depth = 2;
  png.color_type = PNG_COLOR_TYPE_GRAY;
  png.draw = [width, shift](std::uint32_t y, std::uint8_t* row) {
    std::fill_n(row, width / 4, static_cast<std::uint8_t>((y + shift) % 3 == 0 ? 0x1B : 0xE4));
    if (y < 100) {
      const std::vector<std::uint8_t> noise = Noise(width / 4 * std::size_t{y + shift + 1});
      std::copy(noise.end() - width / 4, noise.end(), row);
    }
  };
  return png;
}

struct ChangeCase {
  const char* name;
  const char* options;
  bool tall;    // rows too many to keep
  int reading;  // the reading before which the file is rewritten
  bool taller;  // the new image has another height, else other rows
};

const ChangeCase kChanges[] = {
    {"SaveReadsOtherRows", "", true, 2, false},
    {"SaveReadsAnotherHeader", "", true, 2, true},
    {"QuantizerReadsOtherRows", "--colors 2", true, 2, false},
    {"QuantizerReadsAnotherHeader", "--colors 2", true, 2, true},
    {"SaveAfterQuantizerReadsOtherRows", "--colors 2", true, 3, false},
    {"KeptRowsOneReading", "", false, 2, false},
    {"KeptRowsOneReadingColors", "--colors 2", false, 2, false},
    {"KeptRowsOneReadingColorsLater", "--colors 2", false, 3, false},
};

class XpmconvChangedInputTest : public testing::TestWithParam<ChangeCase> {};

TEST_P(XpmconvChangedInputTest, ConvertsOneImageOrNone) {
  const ChangeCase& c = GetParam();
  const std::string dir = TestDir();
  const std::uint32_t width = c.tall ? 4096 : 64;
  const std::uint32_t height = c.tall ? 1100 : 8;
  ASSERT_TRUE(WritePngFile(dir + "/in.png", Stripes(width, height, 0)));
  ASSERT_TRUE(WritePngFile(dir + "/new.png", Stripes(width, c.taller ? height + 1 : height, 1)));
  const std::string args = std::string("from-png ") + c.options + " in.png out.xpm";
  // What the first image converts to, unchanged.
  ASSERT_EQ(Xpmconv(dir, std::string("from-png ") + c.options + " in.png first.xpm").status, 0);

  const Outcome outcome = Xpmconv(
      dir, args,
      "LD_PRELOAD='" XPM_READ_FAULTS_PATH "' XPM_REWRITE_NAME=/in.png XPM_REWRITE_WITH=new.png"
      " XPM_REWRITE_AT_READING=" + std::to_string(c.reading) +
          // A sanitizer's runtime would otherwise insist on being loaded first.
          " ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\"");
  if (c.tall) {
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "xpmconv: in.png: changed while it was read\n");
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"first.xpm", "in.png", "new.png"}));
  } else {
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The array name comes from the output's name: compared past it.
    const std::string got = ReadFileBytes(dir + "/out.xpm");
    const std::string want = ReadFileBytes(dir + "/first.xpm");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.substr(got.find("] = {")), want.substr(want.find("] = {")));
  }
}

INSTANTIATE_TEST_SUITE_P(Rewrites, XpmconvChangedInputTest, testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
