// SPDX-License-Identifier: MIT
// What xpmconv reads: "-" as standard input, the reason a file cannot be
// read, file names of any bytes, and memory bounded by the input for tiny
// files that declare huge images.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"
#include "tests/support/xpmconv_run.h"

namespace {

namespace fs = std::filesystem;
using namespace Quillon::Testing;

// The folder every input case runs in: a.xpm, a.png, a folder, and files
// whose names are not UTF-8.
std::string InputFolder() {
  const std::string dir = TestDir();
  WriteFile(dir + "/a.xpm", kTwoColors);
  WritePng(dir + "/a.png", 2, 1, PNG_FORMAT_RGB, {255, 0, 0, 0, 0, 255});
  fs::create_directories(dir + "/adir");
  fs::create_directories(dir + "/sub");
  WriteFile(dir + "/sub/real.xpm", kTwoColors);
  WriteFile(dir + "/n\xFF.xpm", kTwoColors);
  WriteFile(dir + "/\xED\xA0\x80.xpm", kTwoColors);
  WriteFile(dir + "/caf\xC3\xA9.xpm", kTwoColors);
  return dir;
}

struct InputCase {
  const char* name;
  std::string args;
  const char* prefix;
  int status;
  std::string out;   // standard output, exactly; "*" for any
  std::string err;   // standard error, exactly
  const char* made;  // a file the command makes, loaded back; empty for none
};

const std::string kInfoLine = ": 4 x 3, 2 colors, 1 char per pixel, 8 bits per pixel, palette, SizeMem 12\n";
const std::string kInfoJson =
    ", \"result\": 1, \"fileinfo\": {\"Format\": 109, \"Width\": 4, \"Height\": 3, "
    "\"BitsPerPixel\": 8, \"Order\": 0, \"ViewPerspective\": 1, \"SizeMem\": 12}, \"values\": "
    "{\"colors\": 2, \"chars_per_pixel\": 1}}\n";

const InputCase kInputs[] = {
    // Standard input.
    {"InfoOfStandardInput", "info -", "< a.xpm", 0, "-" + kInfoLine, "", ""},
    {"CheckOfStandardInput", "check -", "< a.xpm", 0, "-: ok\n", "", ""},
    {"ToPngFromStandardInput", "to-png - out.png", "< a.xpm", 0, "", "", "out.png"},
    {"FromPngFromAPipe", "from-png - out.xpm", "cat a.png |", 0, "", "", "out.xpm"},
    {"DumpOfAPipe", "dump -", "cat a.xpm |", 0, "*", "", ""},
    {"ToPngFromAFifo", "to-png in.fifo out.png",
     "mkfifo in.fifo; (timeout 20 cat a.xpm > in.fifo &);", 0, "", "", "out.png"},
    // Both requests read the one open input: a FIFO can be read only once.
    {"CheckOfAFifo", "check in.fifo", "mkfifo in.fifo; (timeout 20 cat a.xpm > in.fifo &);", 0,
     "in.fifo: ok\n", "", ""},
    {"DashAfterDoubleDash", "info -- -", "< a.xpm", 0, "-" + kInfoLine, "", ""},
    // What cannot be read.
    {"Directory", "info adir", "", 1, "", "xpmconv: adir: is a directory\n", ""},
    {"DirectoryToPng", "to-png adir out.png", "", 1, "", "xpmconv: adir: is a directory\n", ""},
    {"DirectoryFromPng", "from-png adir out.xpm", "", 1, "", "xpmconv: adir: is a directory\n", ""},
    {"Missing", "to-png missing.xpm out.png", "", 1, "",
     "xpmconv: missing.xpm: No such file or directory\n", ""},
    {"CheckSaysWhy", "check adir missing.xpm a.xpm", "", 1,
     "adir: is a directory\nmissing.xpm: No such file or directory\na.xpm: ok\n", "", ""},
    {"JsonErrors", "info --json missing.xpm adir a.xpm", "", 1,
     "{\"file\": \"missing.xpm\", \"error\": \"No such file or directory\"}\n"
     "{\"file\": \"adir\", \"error\": \"is a directory\"}\n{\"file\": \"a.xpm\"" +
         kInfoJson,
     "xpmconv: missing.xpm: No such file or directory\nxpmconv: adir: is a directory\n", ""},
    // Names byte for byte.
    {"SaveToLatin1Name", "from-png a.png " + ShellQuote("caf\xE9.xpm"), "", 0, "", "",
     "caf\xE9.xpm"},
    {"OverlongSlashIsNoSlash", "check " + ShellQuote("sub\xC0\xAFreal.xpm"), "", 1,
     "sub\xC0\xAFreal.xpm: No such file or directory\n", "", ""},
    {"LoadOfByteFFName", "to-png " + ShellQuote("n\xFF.xpm") + " out.png", "", 0, "", "",
     "out.png"},
    {"EncodedSurrogateName", "check " + ShellQuote("\xED\xA0\x80.xpm"), "", 0,
     "\xED\xA0\x80.xpm: ok\n", "", ""},
    {"JsonOfUtf8Name", "info --json " + ShellQuote("caf\xC3\xA9.xpm"), "", 0,
     "{\"file\": \"caf\xC3\xA9.xpm\"" + kInfoJson, "", ""},
    {"JsonOfQuoteAndTab", "info --json " + ShellQuote("a\"\t\\.xpm"), "", 1,
     "{\"file\": \"a\\\"\\u0009\\\\.xpm\", \"error\": \"No such file or directory\"}\n",
     "xpmconv: a\"\t\\.xpm: No such file or directory\n", ""},
    {"JsonOfNonUtf8Name", "info --json " + ShellQuote("n\xFF.xpm"), "", 0,
     "{\"file\": \"n\\udcff.xpm\"" + kInfoJson, "", ""},
};

class XpmconvInputTest : public testing::TestWithParam<InputCase> {};

TEST_P(XpmconvInputTest, ReadsWhatInNames) {
  const InputCase& c = GetParam();
  const std::string dir = InputFolder();
  const Outcome outcome = Xpmconv(dir, c.args, c.prefix);
  EXPECT_EQ(outcome.status, c.status);
  if (c.out != "*") {
    EXPECT_EQ(outcome.out, c.out);
  }
  EXPECT_EQ(outcome.err, c.err);
  const std::string made = c.made;
  if (made.ends_with(".xpm")) {
    EXPECT_NE(LoadXpm(dir + "/" + made), nullptr) << made;
  } else if (!made.empty()) {
    EXPECT_EQ(ReadPng(dir + "/" + made, PNG_FORMAT_RGBA).width, 4u);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, XpmconvInputTest, testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// The array name of a save comes from the name, not from a replacement of its
// undecodable byte.
TEST(XpmconvNameTest, SaveKeepsTheExactName) {
  const std::string dir = InputFolder();
  ASSERT_EQ(Xpmconv(dir, "from-png a.png " + ShellQuote("caf\xE9.xpm")).status, 0);
  const std::vector<std::string> names = Listing(dir);
  EXPECT_NE(std::find(names.begin(), names.end(), "caf\xE9.xpm"), names.end());
  for (const std::string& name : names) EXPECT_FALSE(name.starts_with(".")) << name;
  EXPECT_NE(ReadFileBytes(dir + "/caf\xE9.xpm").find("static char *caf_[] = {"), std::string::npos);
}

TEST(XpmconvNameTest, UnreadableFileSaysPermissionDenied) {
  const std::string dir = InputFolder();
  fs::permissions(dir + "/a.xpm", fs::perms::none);
  // Root reads every file; the run drops to nobody's ids for this.
  const bool root = ::geteuid() == 0;
  if (root && !HaveTool("setpriv")) GTEST_SKIP() << "root without setpriv";
  const std::string as_user = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::string err = dir + ".stderr";
  const int status =
      RunShell("cd " + ShellQuote(dir) + " && " + as_user +
               "'" XPMCONV_PATH "' info --json a.xpm >/dev/null 2>" + ShellQuote(err));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ReadFileBytes(err), "xpmconv: a.xpm: Permission denied\n");
}

// --- Memory bounded by the input ----------------------------------------------

struct HostileCase {
  const char* name;
  const char* command;
  const char* file;
  const char* err;         // the start of the message
  const char* input = "";  // standard input, for "-"
};

const HostileCase kHostile[] = {
    {"XpmDeclaring32767Squared", "to-png", "huge8.xpm",
     "xpmconv: huge8.xpm: cannot load: 32767 x 32767 pixels at 8 bits per pixel need at least "
     "1073676289 bytes of pixel codes; the file has "},
    {"ByteCodedDeclaring16384Squared", "to-png", "huge24.xpm",
     "xpmconv: huge24.xpm: cannot load: 16384 x 16384 pixels at 24 bits per pixel need at least "
     "1610612736 bytes of pixel codes; the file has "},
    {"CheckOfTheSame", "check", "huge8.xpm", ""},
    {"DumpOfTheSame", "dump", "huge8.xpm", "xpmconv: huge8.xpm: cannot load: row 0 ends after 1 of"},
    {"PngDeclaring16384Squared", "from-png", "huge-rgb.png",
     "xpmconv: huge-rgb.png: cannot read PNG: declares 805322752 bytes of image data, more than "
     "a file of "},
    {"SixteenBitRgba", "from-png", "huge-rgba16.png",
     "xpmconv: huge-rgba16.png: cannot read PNG: declares 268439552 bytes of image data"},
    {"OneBitGray", "from-png", "huge-gray1.png",
     "xpmconv: huge-gray1.png: cannot read PNG: declares 32016000 bytes of image data"},
    // Standard input is read only as far as the size check asks: here, to
    // its end, and the message says where it ended.
    {"XpmOnStandardInput", "to-png", "-",
     "xpmconv: -: cannot load: 32767 x 32767 pixels at 8 bits per pixel need at least "
     "1073676289 bytes of pixel codes; the input ended after 72 bytes\n",
     "huge8.xpm"},
    {"PngOnStandardInput", "from-png", "-",
     "xpmconv: -: cannot read PNG: declares 805322752 bytes of image data, more than an input "
     "that ended after 68 bytes can hold\n",
     "huge-rgb.png"},
};

// A PNG file of `width` x `height` at `depth` bits and `color_type` whose
// image data is a few bytes of zlib: the header alone promises the size.
std::string TinyPng(std::uint32_t width, std::uint32_t height, int depth, int color_type) {
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const std::uint32_t crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc);
  };
  const std::string header = be32(width) + be32(height) + static_cast<char>(depth) +
                             static_cast<char>(color_type) + std::string(3, '\0');
  // zlib of eight zero bytes.
  const std::string idat("\x78\x9c\x63\x60\x00\x02\x00\x00\x08\x00\x01", 11);
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", idat) + chunk("IEND", "");
}

class XpmconvMemoryTest : public testing::TestWithParam<HostileCase> {};

TEST_P(XpmconvMemoryTest, TinyFileDeclaringAHugeImageStaysSmall) {
  const HostileCase& c = GetParam();
  const std::string dir = TestDir();
  WriteFile(dir + "/huge8.xpm",
            "/* XPM */\nstatic char *x[] = {\n\"32767 32767 1 1\",\n\"a c #000000\",\n\"a\"\n};\n");
  // A real byte-coded file's 256 color lines, under a values line promising
  // 16384 x 16384.
  WritePng(dir + "/one.png", 1, 1, PNG_FORMAT_RGB, {1, 2, 3});
  ASSERT_EQ(Xpmconv(dir, "from-png --depth 24 one.png one.xpm").status, 0);
  std::string byte_coded = ReadFileBytes(dir + "/one.xpm");
  const std::size_t values = byte_coded.find("\"     1     1");
  ASSERT_NE(values, std::string::npos);
  byte_coded.replace(values, 13, "\"16384 16384");
  WriteFile(dir + "/huge24.xpm", byte_coded);
  WriteFile(dir + "/huge-rgb.png", TinyPng(16384, 16384, 8, 2));
  WriteFile(dir + "/huge-rgba16.png", TinyPng(8192, 4096, 16, 6));
  WriteFile(dir + "/huge-gray1.png", TinyPng(16000, 16000, 1, 0));

  std::vector<std::string> args = {c.command, c.file};
  if (std::string(c.command) != "check" && std::string(c.command) != "dump") {
    args.push_back("out");
  }
  SpawnedXpmconv run(dir, args, c.input);
  const SpawnedXpmconv::Ending ending = run.Wait();
  EXPECT_EQ(ending.status, 1);
  EXPECT_TRUE(ending.err.starts_with(c.err)) << ending.err;
  EXPECT_LT(ending.max_rss_kib, 64 * 1024) << "peak resident memory in KiB";
  EXPECT_FALSE(fs::exists(dir + "/out"));
}

INSTANTIATE_TEST_SUITE_P(Hostile, XpmconvMemoryTest, testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
