// SPDX-License-Identifier: MIT
// xpmconv on real icons, with the codec's options as every command has them:
// Debian's XPM icons (fvwm-icons, icewm-common) through to-png give libXpm's
// pixels and transparency exactly, and the PNG icons of the Tango and GNOME
// themes through from-png give XPM files that libXpm and Debian's own
// gdk-pixbuf XPM loader (the one GTK applications use without this project's
// module) read with the PNG's colors exactly, "None" where the alpha is below
// 128 (ImageMagick and xpmtoppm the same, on every tenth file). The packages
// are fetched with apt-get download (fetch_icons.sh); without them the tests
// skip.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/pixbuf/libxpm_reference.h"
#include "tests/support/peer_tools.h"
#include "tests/support/xpmconv_run.h"

namespace {

namespace fs = std::filesystem;
using Quillon::Testing::Outcome;
using Quillon::Testing::Pixels;

std::vector<std::string> Files(const std::string& dir, const std::string& extension) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file() && it->path().extension() == extension) {
      files.push_back(it->path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The first pixel where `got` (RGBA) differs from `want`: a transparent pixel
// of `want` (alpha 0) must be transparent, any other exactly its color.
std::string FirstDifference(const std::vector<std::uint8_t>& got, const Pixels& want) {
  if (got.size() != want.rgba.size()) return "size";
  for (std::size_t i = 0; i < got.size(); i += 4) {
    const bool transparent = want.rgba[i + 3] == 0;
    if (transparent ? got[i + 3] != 0
                    : !std::equal(got.begin() + static_cast<std::ptrdiff_t>(i),
                                  got.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                  want.rgba.begin() + static_cast<std::ptrdiff_t>(i))) {
      return "pixel " + std::to_string(i / 4);
    }
  }
  return {};
}

TEST(XpmconvIconsTest, ToPngGivesLibXpmsPixels) {
  const std::vector<std::string> icons = Files(XPM_XPMCONV_ICONS_DIR, ".xpm");
  if (icons.empty()) GTEST_SKIP() << "no icons: fetch_icons.sh could not download them";
  if (Quillon::Testing::X11RgbTxt().empty()) GTEST_SKIP() << "no rgb.txt (x11-common)";
  const std::string dir = Quillon::Testing::TestDir();
  int compared = 0;
  for (const std::string& icon : icons) {
    std::string why;
    const std::optional<Pixels> reference = Quillon::Testing::ReadWithLibXpm(icon, why);
    if (!reference) continue;
    const Outcome outcome = Quillon::Testing::Xpmconv(
        dir, "to-png -q " + Quillon::Testing::ShellQuote(icon) + " out.png");
    ASSERT_EQ(outcome.status, 0) << icon << ": " << outcome.err;
    const Quillon::Testing::Png png = Quillon::Testing::ReadPng(dir + "/out.png", PNG_FORMAT_RGBA);
    EXPECT_EQ(FirstDifference(png.pixels, *reference), "") << icon;
    ++compared;
  }
  EXPECT_GT(compared, static_cast<int>(icons.size()) * 9 / 10);
}

TEST(XpmconvIconsTest, FromPngOfThemeIconsGivesFilesPeersRead) {
  const std::vector<std::string> pngs = Files(XPM_XPMCONV_THEMES_DIR, ".png");
  if (pngs.empty()) GTEST_SKIP() << "no theme icons: fetch_icons.sh could not download them";
  const std::string dir = Quillon::Testing::TestDir();
  const std::string out = dir + "/out.xpm";
  // gdk-pixbuf reads the loaders' cache at its first load, which comes below.
  ::setenv("GDK_PIXBUF_MODULE_FILE", XPM_DEBIAN_XPM_CACHE, 1);
  int many = 0;
  int three_chars = 0;
  for (std::size_t n = 0; n < pngs.size(); ++n) {
    const std::string& png = pngs[n];
    SCOPED_TRACE(png);
    const Outcome outcome = Quillon::Testing::Xpmconv(
        dir, "from-png -q " + Quillon::Testing::ShellQuote(png) + " out.xpm");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The PNG's pixels with the alpha cut at 128, as the file must hold them.
    const Quillon::Testing::Png source = Quillon::Testing::ReadPng(png, PNG_FORMAT_RGBA);
    Pixels want{static_cast<int>(source.width), static_cast<int>(source.height), source.pixels};
    for (std::size_t i = 0; i < want.rgba.size(); i += 4) {
      if (want.rgba[i + 3] < 128) {
        std::fill_n(want.rgba.begin() + static_cast<std::ptrdiff_t>(i), 4, 0);
      } else {
        want.rgba[i + 3] = 255;
      }
    }
    std::string why;
    unsigned colors = 0;
    const std::optional<Pixels> libxpm = Quillon::Testing::ReadWithLibXpm(out, why, &colors);
    ASSERT_TRUE(libxpm.has_value()) << why;
    EXPECT_EQ(FirstDifference(libxpm->rgba, want), "") << "libXpm";
    if (n == 0) {
      // Debian's loader, not the module, answers for XPM files.
      ASSERT_EQ(Quillon::Testing::AnsweringFormat(out), "XPM") << XPM_DEBIAN_XPM_CACHE;
    }
    const Quillon::Testing::Loaded pixbuf = Quillon::Testing::LoadPixbufFile(out);
    ASSERT_NE(pixbuf.pixbuf, nullptr) << "gdk-pixbuf: " << pixbuf.error->message;
    EXPECT_EQ(FirstDifference(Quillon::Testing::PixelsOf(pixbuf.pixbuf.get()).rgba, want), "")
        << "gdk-pixbuf";
    if (colors > 256) ++many;
    if (colors > 8464) ++three_chars;
    if (n % 10 != 0) continue;
    for (const auto& [peer, image] :
         {std::pair{"ImageMagick", Quillon::Testing::ReadWithImageMagick(out)},
          std::pair{"xpmtoppm", Quillon::Testing::ReadWithXpmtoppm(out)}}) {
      ASSERT_TRUE(image.has_value()) << peer;
      std::vector<std::uint8_t> rgba;
      for (std::size_t i = 0; i < image->rgb.pixels.size(); ++i) {
        const Quillon::Testing::Rgb c = image->rgb.pixels[i];
        rgba.insert(rgba.end(), {c.red, c.green, c.blue,
                                 static_cast<std::uint8_t>(image->transparent[i] ? 0 : 255)});
      }
      EXPECT_EQ(FirstDifference(rgba, want), "") << peer;
    }
  }
  // Anti-aliased edges give many of them more than 256 colors: those are
  // ordinary files of two or three characters a pixel now.
  EXPECT_GT(many, 0);
  EXPECT_GT(three_chars, 0);
}

}  // namespace
