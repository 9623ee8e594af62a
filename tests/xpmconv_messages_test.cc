// SPDX-License-Identifier: MIT
// What xpmconv says about a file it cannot load: where the load stopped, the
// same from to-png, check and dump, with the codec as a host that asks for
// no option gets it (--plain-codec).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/xpmconv_run.h"

namespace {

using namespace Quillon::Testing;

// A 4 x 3 file of two colors whose text after the values string is `rest`.
std::string TwoColors(const std::string& rest) {
  return "/* XPM */\nstatic char *a[] = {\n\"4 3 2 1\",\n" + rest;
}

struct WhereCase {
  const char* name;
  std::string file;
  const char* where;  // what follows "cannot load: ErrorFileRead (-7)"
};

const WhereCase kWhere[] = {
    {"EndsAfterTheValues", TwoColors(""), " in the color lines"},
    {"EndsInTheSecondColorLine", TwoColors("\"  c None\",\n\". c #FF"), " at row 0 of 3"},
    {"FirstRowShort", TwoColors("\"  c None\",\n\". c #FF0000\",\n\" . \",\n\".  .\",\n\" .. \"};"),
     " at row 0 of 3"},
    {"UndefinedCodeInRowOne",
     TwoColors("\"  c None\",\n\". c #FF0000\",\n\" .. \",\n\".x .\",\n\" .. \"};"),
     " at row 1 of 3"},
    {"EndsInTheLastRow", TwoColors("\"  c None\",\n\". c #FF0000\",\n\" .. \",\n\".  .\",\n\" ."),
     " at row 2 of 3"},
    // The byte-coded form hands over no palette: no row says no more.
    {"ByteCodedEndsBeforeAnyRow", "/* XPM */\n\"2 2 65535 2\",\n",
     " in the color lines or at row 0 of 2"},
};

class XpmconvWhereTest : public testing::TestWithParam<WhereCase> {};

TEST_P(XpmconvWhereTest, EveryCommandSaysWhereTheLoadStopped) {
  const WhereCase& c = GetParam();
  const std::string dir = TestDir();
  WriteFile(dir + "/f.xpm", c.file);
  const std::string message = std::string("cannot load: ErrorFileRead (-7)") + c.where;
  const Outcome to_png = Xpmconv(dir, "to-png --plain-codec f.xpm f.png");
  EXPECT_EQ(to_png.status, 1);
  EXPECT_EQ(to_png.err, "xpmconv: f.xpm: " + message + "\n");
  const Outcome check = Xpmconv(dir, "check --plain-codec f.xpm");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "f.xpm: " + message + "\n");
  const Outcome dump = Xpmconv(dir, "dump --plain-codec f.xpm");
  EXPECT_EQ(dump.status, 1);
  EXPECT_EQ(dump.err, "xpmconv: f.xpm: " + message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Loads, XpmconvWhereTest, testing::ValuesIn(kWhere),
                         [](const auto& info) { return std::string(info.param.name); });

// An ordinary file of `colors` colors, two characters a pixel, announcing
// `width` x 1 pixels but holding two.
std::string ManyColors(int colors, int width) {
  std::string text = "/* XPM */\nstatic char *c[] = {\n\"" + std::to_string(width) + " 1 " +
                     std::to_string(colors) + " 2\",\n";
  for (int i = 0; i < colors; ++i) {
    text += "\"" + std::string{static_cast<char>('A' + i / 26), static_cast<char>('a' + i % 26)} +
            " c #000000\",\n";
  }
  return text + "\"AaAb\"\n};\n";
}

struct RefusalCase {
  const char* name;
  std::string file;
  std::string message;  // after "f.xpm: "
};

const std::string kTooMany =
    "cannot load: 300 colors; ordinary XPM files with more than 256 colors are not supported";

const RefusalCase kRefusals[] = {
    {"ThreeHundredColors", ManyColors(300, 2), kTooMany},
    // Too short for its pixels as well: the color count is the reason.
    {"ThreeHundredColorsAndShort", ManyColors(300, 30000), kTooMany},
    {"TooShortForItsPixels", "/* XPM */\n\"3000 3000 1 1\"\n\"a c red\"\n\"aaa\"\n",
     "cannot load: 3000 x 3000 pixels at 8 bits per pixel need at least 9000000 bytes of pixel "
     "codes; the file has 42"},
    // No image is kept: its size alone is no reason.
    {"LargeAndShort", "/* XPM */\n\"20000 20000 16777215 2\"\n",
     "cannot load: 20000 x 20000 pixels at 24 bits per pixel need at least 2400000000 bytes of "
     "pixel codes; the file has 35"},
    // libXpm, ImageMagick and netpbm read such a file; the codec does not.
    {"ValuesStringOver80", "/* XPM */\n\"4 3 2 1" + std::string(80, ' ') + "\"\n",
     "values string longer than 80 characters: ErrorFileFormat (-9)"},
    {"ValuesStringOf80", "/* XPM */\n\"4 3 2 1" + std::string(73, ' ') + "\"\n",
     "cannot load: ErrorFileRead (-7) in the color lines"},
};

class XpmconvRefusalTest : public testing::TestWithParam<RefusalCase> {};

// check says what to-png says.
TEST_P(XpmconvRefusalTest, ToPngAndCheckGiveTheSameReason) {
  const RefusalCase& c = GetParam();
  const std::string dir = TestDir();
  WriteFile(dir + "/f.xpm", c.file);
  const Outcome to_png = Xpmconv(dir, "to-png --plain-codec f.xpm f.png");
  EXPECT_EQ(to_png.status, 1);
  EXPECT_EQ(to_png.err, "xpmconv: f.xpm: " + c.message + "\n");
  const Outcome check = Xpmconv(dir, "check --plain-codec f.xpm");
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "f.xpm: " + c.message + "\n");
}

INSTANTIATE_TEST_SUITE_P(Files, XpmconvRefusalTest, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// dump loads whatever the count: the codec's answer, and the reason.
TEST(XpmconvMessagesTest, DumpOfThreeHundredColorsGivesTheLoadsAnswer) {
  const std::string dir = TestDir();
  WriteFile(dir + "/f.xpm", ManyColors(300, 2));
  EXPECT_EQ(Xpmconv(dir, "dump --plain-codec f.xpm").err,
            "xpmconv: f.xpm: cannot load: ErrorFileRead (-7): 300 colors; ordinary XPM files with "
            "more than 256 colors are not supported\n");
}

TEST(XpmconvMessagesTest, InfoShowsColorsAndCharactersPerPixel) {
  const std::string dir = TestDir();
  WriteFile(dir + "/one.xpm", "/* XPM */\n\"2 1 1 1\"\n\"a c red\"\n\"aa\"\n");
  WriteFile(dir + "/many.xpm", ManyColors(300, 2));
  WriteFile(dir + "/coded.xpm", "/* XPM */\n\"1 1 65535 4\"\n\"0000\"\n");
  EXPECT_EQ(Xpmconv(dir, "info --plain-codec one.xpm many.xpm coded.xpm").out,
            "one.xpm: 2 x 1, 1 color, 1 char per pixel, 8 bits per pixel, SizeMem 4\n"
            "many.xpm: 2 x 1, 300 colors, 2 chars per pixel, 16 bits per pixel, SizeMem 4\n"
            "coded.xpm: 1 x 1, 65535 colors, 4 chars per pixel, 16 bits per pixel, SizeMem 4\n");
  const std::string json = Xpmconv(dir, "info --plain-codec --json many.xpm").out;
  EXPECT_TRUE(json.ends_with("}, \"values\": {\"colors\": 300, \"chars_per_pixel\": 2}}\n"))
      << json;
}

}  // namespace
