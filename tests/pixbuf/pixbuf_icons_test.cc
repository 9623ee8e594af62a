// SPDX-License-Identifier: MIT
// Real icons (Debian's fvwm-icons and icewm-common, fetched by
// fetch_icons.sh): every one that libXpm reads loads through GdkPixbuf with
// the module with libXpm's pixels and alpha, and gives the same pixbuf fed
// one byte at a time and in random pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/pixbuf/libxpm_reference.h"
#include "tests/pixbuf/pixbuf_support.h"
#include "tests/support/test_util.h"

namespace {

using Quillon::Testing::Pixels;

// Lists the .xpm files at any depth below the unpacked folder. The error code overloads throw
// nothing for a folder that cannot be opened: the list just stays empty, which the fixture turns
// into a skip. The list is sorted because a directory gives its entries in no fixed order, and the
// seeded random pieces depend on the order of the icons.
std::vector<std::string> Icons() {
  std::vector<std::string> icons;
  const std::filesystem::path root = XPM_PIXBUF_ICONS_DIR "/unpacked";
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == ".xpm") {
      icons.push_back(it->path().string());
    }
  }
  std::sort(icons.begin(), icons.end());
  return icons;
}

// Where two pixel sets first differ, for the failure message.
std::string FirstDifference(const Pixels& got, const Pixels& want) {
  // Must come first: the loop below takes its bounds from `got` alone and reads `want` at the same
  // offsets, which needs equal sizes.
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", libXpm " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  for (std::size_t i = 0; i < got.rgba.size(); i += 4) {
    if (!std::equal(got.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                    got.rgba.begin() + static_cast<std::ptrdiff_t>(i + 4),
                    want.rgba.begin() + static_cast<std::ptrdiff_t>(i))) {
      auto channels = [](const Pixels& p, std::size_t at) {
        return std::to_string(p.rgba[at]) + "," + std::to_string(p.rgba[at + 1]) + "," +
               std::to_string(p.rgba[at + 2]) + "," + std::to_string(p.rgba[at + 3]);
      };
      // Turns a byte offset into a position: in an image 32 wide, offset 260 is pixel 65, which is
      // column 1 of row 2, both counted from 0.
      const std::size_t pixel = i / 4;
      return "pixel (" + std::to_string(pixel % static_cast<std::size_t>(got.width)) + ", " +
             std::to_string(pixel / static_cast<std::size_t>(got.width)) + "): " +
             channels(got, i) + ", libXpm " + channels(want, i);
    }
  }
  // An empty text means equal; the tests compare the result with "" so that a failure prints the
  // first differing pixel and not both whole images.
  return "";
}

// Holds the list of icons for each test. SetUp runs before every test, and a skip there keeps the
// test's body from running.
class PixbufIconsTest : public testing::Test {
 protected:
  void SetUp() override {
    icons_ = Icons();
    if (icons_.empty()) GTEST_SKIP() << "no icons: fetch_icons.sh could not download them";
  }
  std::vector<std::string> icons_;
};

TEST_F(PixbufIconsTest, EveryIconLibXpmReadsLoadsWithItsPixels) {
  if (Quillon::Testing::X11RgbTxt().empty()) GTEST_SKIP() << "no rgb.txt (x11-common)";
  int compared = 0;
  for (const std::string& icon : icons_) {
    std::string why;
    const auto reference = Quillon::Testing::ReadWithLibXpm(icon, why);
    // An icon without a reference is passed over, not failed; the bound on `compared` after the
    // loop keeps too many from dropping out this way.
    if (!reference) continue;
    const auto loaded = Quillon::Testing::LoadPixbufFile(icon);
    // Stops the test here on a failed load, since the next line needs a pixbuf to read pixels
    // from.
    ASSERT_TRUE(loaded.pixbuf) << icon << ": " << loaded.error->message;
    EXPECT_EQ(FirstDifference(Quillon::Testing::PixelsOf(loaded.pixbuf.get()), *reference), "")
        << icon;
    // With 200 icons the bound below is 180, so at least 181 must get this far.
    ++compared;
  }
  // Nearly all of them: libXpm reads every one of these packages' icons.
  EXPECT_GT(compared, static_cast<int>(icons_.size()) * 9 / 10);

}

TEST_F(PixbufIconsTest, PiecesGiveTheWholeFilesPixbuf) {
  // A fixed seed gives the same pieces on each run over the same icons, so a failure can be
  // repeated. One generator serves the whole list, so an icon's pieces also depend on the icons
  // before it.
  std::mt19937 random(25);
  for (const std::string& icon : icons_) {
    const auto whole = Quillon::Testing::LoadPixbufFile(icon);
    const std::string text = Quillon::Testing::ReadFileBytes(icon);
    std::vector<std::size_t> pieces;
    // Draws sizes from 1 to 300 until they cover the file; the last may reach past its end, as 300
    // and 250 do for 500 bytes.
    for (std::size_t total = 0; total < text.size();) {
      pieces.push_back(1 + random() % 300);
      total += pieces.back();
    }
    for (const auto& way : {std::vector<std::size_t>{1}, pieces}) {
      const auto loaded = Quillon::Testing::LoadInPieces(text, way, "xpm");
      // libXpm has no part here: an icon that fails to load whole must fail in pieces too, and
      // only a pair that loaded has pixels to compare.
      ASSERT_EQ(static_cast<bool>(loaded.pixbuf), static_cast<bool>(whole.pixbuf)) << icon;
      if (whole.pixbuf) {
        EXPECT_EQ(Quillon::Testing::PixelsOf(loaded.pixbuf.get()),
                  Quillon::Testing::PixelsOf(whole.pixbuf.get()))
            << icon;
      }
    }
  }
}

// The project's fixtures and samples that libXpm reads load with its pixels,
// but for the few that the codec refuses by its own bounds (docs/format.md).
TEST(PixbufFixturesLibXpmTest, EveryFixtureLibXpmReadsLoadsWithItsPixels) {
  const std::map<std::string, std::string> refused = {
      {"chars-per-pixel-8.xpm", "codes of at most 7 characters"},
      {"values-81-chars.xpm", "a values line of at most 80 characters"},
      {"quote-in-code.xpm", "a double quote ends a string, in a code too"},
  };
  int compared = 0;
  for (const char* folder : {XPM_TEST_DATA_DIR, XPM_SAMPLES_DIR}) {
    // Looks at the folder's own entries only. No error code is passed, so a missing folder throws
    // and fails the test where Icons() would give an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".xpm") continue;
      const std::string path = entry.path().string();
      std::string why;
      const auto reference = Quillon::Testing::ReadWithLibXpm(path, why);
      if (!reference) continue;
      const auto loaded = Quillon::Testing::LoadPixbufFile(path);
      // Reached only for files libXpm has read. A listed file must fail to load, so one that
      // begins to load breaks the test until it leaves the list; it does not count as compared.
      if (const auto it = refused.find(entry.path().filename().string()); it != refused.end()) {
        EXPECT_FALSE(loaded.pixbuf) << path << " was to be refused: " << it->second;
        continue;
      }
      ASSERT_TRUE(loaded.pixbuf) << path << ": " << loaded.error->message;
      EXPECT_EQ(FirstDifference(Quillon::Testing::PixelsOf(loaded.pixbuf.get()), *reference), "")
          << path;
      ++compared;
    }
  }
  // Keeps the test from passing when no file was compared at all.
  EXPECT_GT(compared, 0);
}

}  // namespace
