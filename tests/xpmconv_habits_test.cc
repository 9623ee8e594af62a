// SPDX-License-Identifier: MIT
// What people type first: options before the command, -V, an output named in
// a batch, a file that is not PNG, an OUT whose name says another format or
// is empty, --dither with nothing to reduce, --transparent colors that no
// pixel has, and a batch that keeps the inputs' folders (--parents).
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace {

namespace fs = std::filesystem;
using namespace Quillon::Testing;

// The files below `dir`, as paths relative to it, sorted; folders left out.
std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char kInfoJson[] =
    "{\"file\": \"a.xpm\", \"result\": 1, \"fileinfo\": {\"Format\": 109, \"Width\": 4, "
    "\"Height\": 3, \"BitsPerPixel\": 8, \"Order\": 0, \"ViewPerspective\": 1, \"SizeMem\": "
    "12}, \"values\": {\"colors\": 2, \"chars_per_pixel\": 1}}\n";

struct HabitCase {
  const char* name;
  const char* args;
  int status;
  const char* out;  // standard output, exactly
  const char* err;  // standard error, exactly
  std::vector<std::string> outputs;  // the files below out/ afterwards
};

const HabitCase kHabits[] = {
    // Options before the command, with or without a value.
    {"JsonBeforeTheCommand", "--json info a.xpm", 0, kInfoJson, "", {}},
    {"FolderBeforeTheCommand", "-qd out -j2 to-png a.xpm", 0, "", "", {"a.png"}},
    {"DoubleDashBeforeTheCommand", "-- info --json", 1, "",
     "xpmconv: --json: No such file or directory\n", {}},
    {"OnlyOptions", "--json", 2, "", "xpmconv: no command given (see xpmconv --help)\n", {}},
    // --version and -V stand anywhere, as --help does, and the first of them wins.
    {"ShortVersion", "-V", 0, "xpmconv " XPMCONV_VERSION "\n", "", {}},
    {"VersionAfterTheCommand", "info -V", 0, "xpmconv " XPMCONV_VERSION "\n", "", {}},
    {"VersionAfterAnOption", "--json --version", 0, "xpmconv " XPMCONV_VERSION "\n", "", {}},
    {"VersionAmongOperands", "to-png a.xpm -V out/a.png", 0, "xpmconv " XPMCONV_VERSION "\n", "",
     {}},
    {"VersionBeforeHelp", "-V --help", 0, "xpmconv " XPMCONV_VERSION "\n", "", {}},
    {"VersionAfterDoubleDashIsAFile", "info -- -V", 1, "",
     "xpmconv: -V: No such file or directory\n", {}},
    // In a batch every file named is an input.
    {"OutputNamedInABatch", "to-png -d out a.xpm out/x.png", 2, "",
     "xpmconv: with -d every file named is an input and each output is named after it; "
     "'out/x.png' is named as an output (see xpmconv --help)\n",
     {}},
    {"OutputNamedInAFromPngBatch", "from-png -d out a.png out/A.XPM", 2, "",
     "xpmconv: with -d every file named is an input and each output is named after it; "
     "'out/A.XPM' is named as an output (see xpmconv --help)\n",
     {}},
    // What from-png is given is no PNG file, or a PNG file cut short.
    {"TextIsNoPng", "from-png text.txt o.xpm", 1, "", "xpmconv: text.txt: not a PNG file\n", {}},
    {"ShortTextIsNoPng", "from-png hi.txt o.xpm", 1, "", "xpmconv: hi.txt: not a PNG file\n", {}},
    {"EmptyFileIsNoPng", "from-png empty.png o.xpm", 1, "", "xpmconv: empty.png: not a PNG file\n",
     {}},
    {"PngCutInItsSignature", "from-png cut.png o.xpm", 1, "",
     "xpmconv: cut.png: cannot read PNG: file ends early\n", {}},
    // OUT's name.
    {"PngNamedJpeg", "to-png a.xpm out/a.jpg", 0, "",
     "xpmconv: out/a.jpg: note: written as PNG, though its name ends in .jpg\n", {"a.jpg"}},
    {"XpmNamedText", "from-png a.png out/a.txt", 0, "",
     "xpmconv: out/a.txt: note: written as XPM, though its name ends in .txt\n", {"a.txt"}},
    {"QuietLeavesTheNameNoteOut", "to-png -q a.xpm out/a.jpg", 0, "", "", {"a.jpg"}},
    {"CapitalsAndNoExtensionAreFine", "to-png a.xpm out/A.PNG", 0, "", "", {"A.PNG"}},
    {"EmptyOutput", "to-png a.xpm ''", 2, "",
     "xpmconv: an empty file name ('') names no file (see xpmconv --help)\n", {}},
    {"EmptyInput", "from-png '' out/a.xpm", 2, "",
     "xpmconv: an empty file name ('') names no file (see xpmconv --help)\n", {}},
    // --dither belongs to a reduction of colors.
    {"DitherAlone", "from-png --dither a.png out/a.xpm", 2, "",
     "xpmconv: --dither spreads the error of a reduction of colors: it goes with --colors N or "
     "--depth 8 (see xpmconv --help)\n",
     {}},
    {"DitherWithNothingToReduce", "from-png --colors 16 --dither a.png out/a.xpm", 0, "",
     "xpmconv: a.png: note: --dither did nothing: the image has few enough colors and is saved "
     "exactly\n",
     {"a.xpm"}},
    // --transparent colors that no pixel of a true-color image has.
    {"TransparentColorsNotFound",
     "to-png --transparent '#000000' --transparent '#ffffff' rgb.xpm out/rgb.png", 0, "",
     "xpmconv: rgb.xpm: note: no pixel is of the --transparent color '#000000'\n"
     "xpmconv: rgb.xpm: note: no pixel is of the --transparent color '#ffffff'\n"
     "xpmconv: out/rgb.png: note: written as RGBA all the same, every pixel opaque\n",
     {"rgb.png"}},
    {"OneTransparentColorFound",
     "to-png --transparent '#ff0000' --transparent '#ffffff' rgb.xpm out/rgb.png", 0, "",
     "xpmconv: rgb.xpm: note: no pixel is of the --transparent color '#ffffff'\n", {"rgb.png"}},
    // --parents: the inputs' folders under DIR.
    {"ParentsKeepTheFolders", "to-png --parents -d out a.xpm icons/a.xpm icons/16/a.xpm", 0, "",
     "", {"a.png", "icons/16/a.png", "icons/a.png"}},
    {"ParentsOfFromPng", "from-png --parents -d out/ icons/a.png", 0, "", "", {"icons/a.xpm"}},
    {"ParentsRefuseDotDot", "to-png --parents -d out icons/../a.xpm", 2, "",
     "xpmconv: --parents keeps an input's folders under DIR; 'icons/../a.xpm' has a '..' that "
     "would leave it (see xpmconv --help)\n",
     {}},
    {"ParentsWithoutAFolder", "to-png --parents a.xpm out/a.png", 2, "",
     "xpmconv: --parents names the outputs of a batch: it goes with -d DIR (see xpmconv "
     "--help)\n",
     {}},
    {"ParentsWhereAFileIs", "to-png --parents -d out icons/a.xpm a.xpm", 1, "",
     "xpmconv: icons/a.xpm: cannot create folder out/icons: File exists\n", {"a.png", "icons"}},
};

class XpmconvHabitTest : public testing::TestWithParam<HabitCase> {};

TEST_P(XpmconvHabitTest, DoesWhatTheUserMeant) {
  const HabitCase& c = GetParam();
  const std::string dir = TestDir();
  fs::create_directories(dir + "/icons/16");
  fs::create_directory(dir + "/out");
  for (const char* name : {"a.xpm", "icons/a.xpm", "icons/16/a.xpm"}) {
    WriteFile(dir + "/" + name, kTwoColors);
  }
  WritePng(dir + "/a.png", 2, 1, PNG_FORMAT_RGB, {255, 0, 0, 0, 0, 255});
  WritePng(dir + "/icons/a.png", 2, 1, PNG_FORMAT_RGB, {255, 0, 0, 0, 0, 255});
  WriteFile(dir + "/text.txt", "This is a line of text, no image.\n");
  WriteFile(dir + "/hi.txt", "hi\n");
  WriteFile(dir + "/empty.png", "");
  WriteFile(dir + "/cut.png", Bytes(dir + "/a.png").substr(0, 5));
  // A 24-bit file of red and blue, in the byte-coded form.
  ASSERT_EQ(Xpmconv(dir, "from-png -q --depth 24 a.png rgb.xpm").status, 0);
  if (std::string(c.name) == "ParentsWhereAFileIs") WriteFile(dir + "/out/icons", "");

  const Outcome outcome = Xpmconv(dir, c.args);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(FilesBelow(dir + "/out"), c.outputs);
  for (const std::string& name : c.outputs) {
    const std::string bytes = Bytes(dir + "/out/" + name);
    if (name.ends_with(".png") || name.ends_with(".PNG") || name.ends_with(".jpg")) {
      EXPECT_EQ(bytes.substr(1, 3), "PNG") << name;
    } else if (name != "icons") {
      EXPECT_EQ(bytes.substr(0, 9), "/* XPM */") << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Habits, XpmconvHabitTest, testing::ValuesIn(kHabits),
                         [](const auto& info) { return std::string(info.param.name); });

// The PNG that --transparent colors found in no pixel leave is what the note
// says: RGBA, every pixel opaque, the colors unchanged.
TEST(XpmconvHabitTest, UnfoundTransparentColorsLeaveEveryPixelOpaque) {
  const std::string dir = TestDir();
  WritePng(dir + "/a.png", 2, 1, PNG_FORMAT_RGB, {255, 0, 0, 0, 0, 255});
  ASSERT_EQ(Xpmconv(dir, "from-png -q --depth 24 a.png rgb.xpm").status, 0);
  ASSERT_EQ(Xpmconv(dir, "to-png -q --transparent black --transparent white rgb.xpm o.png").status,
            0);
  constexpr std::size_t kColorType = 25;  // in IHDR, after the signature and the chunk's head
  EXPECT_EQ(Bytes(dir + "/o.png").at(kColorType), PNG_COLOR_TYPE_RGBA);
  EXPECT_EQ(ReadPng(dir + "/o.png", PNG_FORMAT_RGBA).pixels,
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

// A command's help after options that stand before it.
TEST(XpmconvHabitTest, HelpOfTheCommandAfterOptions) {
  const Outcome outcome = Xpmconv(TestDir(), "--json info --help");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.out.starts_with("Usage: xpmconv info ")) << outcome.out;
  // Before --version, the help is what the run does.
  const Outcome first = Xpmconv(TestDir(), "info --help -V");
  EXPECT_EQ(first.status, 0);
  EXPECT_TRUE(first.out.starts_with("Usage: xpmconv info ")) << first.out;
}

}  // namespace
