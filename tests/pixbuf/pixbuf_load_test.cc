// SPDX-License-Identifier: MIT
// Loading through GdkPixbuf with the module: which loader answers, the same
// pixbuf whether the bytes come whole, one at a time or in random pieces, and
// a GError (never a crash, never a partial pixbuf) for damaged and hostile
// data.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/pixbuf/pixbuf_support.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"

namespace {

using Quillon::Testing::AnsweringFormat;
using Quillon::Testing::LoadPixbufFile;
using Quillon::Testing::LoadInPieces;
using Quillon::Testing::PixelsOf;
using Quillon::Testing::ScratchFile;

constexpr char kTwoColors[] =
    "/* XPM */\n"
    "static char *two[] = {\n"
    "/* width height colors chars */\n"
    "\"4 3 2 1\",\n"
    "\"a c #FF0000\",\n"
    "\"b c blue\",\n"
    "\"abab\",\n"
    "\"baba\",\n"
    "\"aabb\"\n"
    "};\n";

constexpr char kNoneAndNames[] =
    "/* XPM */\n"
    "static char * mixed_xpm[] = {\n"
    "\"5 2 4 2 \",\n"
    "\"   c None\",\n"
    "\"..\tc light goldenrod\",\n"
    "\"+. c #0000ff\",\n"
    "\"@@ s mask c gray50\",\n"
    "/* a comment between rows */\n"
    "\"  ..+.@@  \",\n"
    "\"@@+.  ..@@\"};\n";

// More than 256 colors at 2 characters per pixel: a true-color file.
std::string ManyColors() {
  const std::string codes =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text = "/* XPM */\nstatic char *many[] = {\n\"20 15 300 2\",\n";
  std::vector<std::string> code;
  for (int i = 0; i < 300; ++i) {
    code.push_back(std::string{codes[static_cast<std::size_t>(i) / codes.size()],
                               codes[static_cast<std::size_t>(i) % codes.size()]});
    char line[40];
    std::snprintf(line, sizeof line, "\"%s c #%02X%02X%02X\",\n", code.back().c_str(), i % 256,
                  (i * 7) % 256, (i * 13) % 256);
    text += line;
  }
  for (int y = 0; y < 15; ++y) {
    text += '"';
    for (int x = 0; x < 20; ++x) text += code[static_cast<std::size_t>(y * 20 + x)];
    text += y + 1 < 15 ? "\",\n" : "\"\n";
  }
  return text + "};\n";
}

TEST(PixbufRegistrationTest, TheModuleAnswersForXpm) {
  ScratchFile file("answer.xpm");
  ASSERT_TRUE(Quillon::Testing::WriteBytes(file.path(), kTwoColors));
  int width = 0;
  int height = 0;
  EXPECT_NE(AnsweringFormat(file.path(), &width, &height).find("Quillon"), std::string::npos);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 3);

  // And by the format's name, for saving: the one writable "xpm" is ours.
  GSList* formats = gdk_pixbuf_get_formats();
  int ours = 0;
  for (GSList* f = formats; f != nullptr; f = f->next) {
    auto* format = static_cast<GdkPixbufFormat*>(f->data);
    gchar* name = gdk_pixbuf_format_get_name(format);
    gchar* description = gdk_pixbuf_format_get_description(format);
    if (std::string(name) == "xpm" && std::string(description).find("Quillon") != std::string::npos) {
      ++ours;
      EXPECT_TRUE(gdk_pixbuf_format_is_writable(format));
      gchar** mimes = gdk_pixbuf_format_get_mime_types(format);
      std::vector<std::string> listed(mimes, mimes + g_strv_length(mimes));
      EXPECT_EQ(listed, (std::vector<std::string>{"image/x-xpixmap", "image/x-xpm"}));
      g_strfreev(mimes);
    }
    g_free(name);
    g_free(description);
  }
  g_slist_free(formats);
  EXPECT_EQ(ours, 1);
}

struct PieceCase {
  const char* name;
  std::string text;
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class PixbufPiecesTest : public testing::TestWithParam<PieceCase> {};

// Whole, one byte at a time, and in random pieces (a fixed seed a case), by
// the format's name and by the data's signature: one pixbuf.
TEST_P(PixbufPiecesTest, EveryWayOfFeedingGivesOnePixbuf) {
  const std::string& text = GetParam().text;
  ScratchFile file(std::string(GetParam().name) + ".xpm");
  ASSERT_TRUE(Quillon::Testing::WriteBytes(file.path(), text));
  const auto whole = LoadPixbufFile(file.path());
  ASSERT_TRUE(whole.pixbuf) << (whole.error ? whole.error->message : "");
  const auto expected = PixelsOf(whole.pixbuf.get());

  std::mt19937 random(static_cast<unsigned>(text.size()));
  std::vector<std::size_t> random_pieces;
  for (std::size_t total = 0; total < text.size();) {
    random_pieces.push_back(1 + random() % 97);
    total += random_pieces.back();
  }
  const std::vector<std::vector<std::size_t>> ways = {{text.size()}, {1}, random_pieces};
  for (const auto& pieces : ways) {
    for (const char* type : {"", "xpm"}) {
      bool prepared = false;
      const auto loaded = LoadInPieces(text, pieces, type, &prepared);
      ASSERT_TRUE(loaded.pixbuf) << "pieces " << pieces.size() << " type '" << type << "': "
                                 << (loaded.error ? loaded.error->message : "");
      EXPECT_TRUE(prepared);
      EXPECT_EQ(PixelsOf(loaded.pixbuf.get()), expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PixbufPiecesTest,
                         testing::Values(PieceCase{"two_colors", kTwoColors},
                                         PieceCase{"none_and_names", kNoneAndNames},
                                         PieceCase{"many_colors", ManyColors()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged and hostile data: a GError from gdk_pixbuf_new_from_file and from
// a loader fed byte by byte, which never sees area-prepared.
struct HostileCase {
  const char* name;
  std::string text;
  const char* says = "";  // what the error's message names: the codec's cause
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class PixbufHostileTest : public testing::TestWithParam<HostileCase> {};

TEST_P(PixbufHostileTest, FailsWithAnErrorAndNoPixbuf) {
  const std::string& text = GetParam().text;
  ScratchFile file(std::string(GetParam().name) + ".xpm");
  ASSERT_TRUE(Quillon::Testing::WriteBytes(file.path(), text));
  const auto whole = LoadPixbufFile(file.path());
  EXPECT_FALSE(whole.pixbuf);
  ASSERT_TRUE(whole.error);
  EXPECT_NE(std::string(whole.error->message).find(GetParam().says), std::string::npos)
      << whole.error->message;
  for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{1},
                                                 std::vector<std::size_t>{4096}}) {
    bool prepared = false;
    const auto loaded = LoadInPieces(text, pieces, "xpm", &prepared);
    EXPECT_FALSE(loaded.pixbuf);
    EXPECT_TRUE(loaded.error);
    EXPECT_FALSE(prepared);
  }
}

std::string Truncated(std::string text, std::size_t keep) {
  text.resize(keep);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Data, PixbufHostileTest,
    testing::Values(
        HostileCase{"empty_values", "/* XPM */\nstatic char *x[] = {\n\"\"};\n"},
        HostileCase{"no_values_string", "/* XPM */\nstatic char *x[] = {\n"},
        HostileCase{"zero_width", "/* XPM */\n{\"0 1 1 1\",\"a c red\",\"\"};\n"},
        HostileCase{"undefined_code", "/* XPM */\n{\"2 1 1 1\",\"a c red\",\"ab\"};\n",
                    "pixel 2 of row 1 has the code \"b\", which no color line defines"},
        HostileCase{"ends_in_colors",
                    Truncated(kTwoColors, std::string_view(kTwoColors).find("\"b c")),
                    "the data ends in color line 2 of 2"},
        HostileCase{"ends_in_rows",
                    Truncated(kTwoColors, std::string_view(kTwoColors).find("aabb") + 2),
                    "the data ends at pixel 3 of row 3"},
        // A short file announcing 4 GiB of pixels fails without them.
        HostileCase{"huge_announced_size",
                    "/* XPM */\n{\"32767 32767 1 1\",\"a c red\",\"aaaa\"};\n",
                    "of row 1 has the code"},
        HostileCase{"cpp_too_large", "/* XPM */\n{\"1 1 1 2147483647\",\"a c red\",\"a\"};\n"},
        HostileCase{"unclosed_comment", "/* XPM */\n/* never closed \"1 1 1 1\",\"a c red\",\"a\""},
        HostileCase{"not_xpm", "GIF89a not an XPM file at all"}),
    [](const auto& info) { return std::string(info.param.name); });

// The project's hostile fixtures: the file and the pieces agree, and nothing
// crashes (the sanitizer build runs this too).
TEST(PixbufFixturesTest, FileAndPiecesAgreeOnEveryFixture) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(XPM_TEST_DATA_DIR)) {
    if (entry.path().extension() != ".xpm") continue;
    ++files;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string text = Quillon::Testing::ReadFileBytes(entry.path().string());
    const auto whole = LoadPixbufFile(entry.path().string());
    const auto pieces = LoadInPieces(text, {1, 3, 7, 64});
    ASSERT_EQ(static_cast<bool>(whole.pixbuf), static_cast<bool>(pieces.pixbuf));
    EXPECT_NE(static_cast<bool>(whole.error), static_cast<bool>(whole.pixbuf));
    if (whole.pixbuf) {
      EXPECT_EQ(PixelsOf(whole.pixbuf.get()), PixelsOf(pieces.pixbuf.get()));
    }
  }
  EXPECT_GT(files, 0);
}

// What gdk_pixbuf_get_file_info asks stops the load once the size is known:
// an announced 32767 x 32767 image is described without being decoded.
TEST(PixbufFileInfoTest, TheSizeComesFromTheHeaderAlone) {
  ScratchFile file("huge.xpm");
  ASSERT_TRUE(Quillon::Testing::WriteBytes(
      file.path(), "/* XPM */\n{\"32767 32767 1 1\",\"a c red\",\"aaaa\"};\n"));
  int width = 0;
  int height = 0;
  EXPECT_NE(AnsweringFormat(file.path(), &width, &height).find("Quillon"), std::string::npos);
  EXPECT_EQ(width, 32767);
  EXPECT_EQ(height, 32767);
}

}  // namespace

namespace {

// XPM data compiled into a program, as old GTK programs hold their icons.
const char* kCompiledIn[] = {
    "4 3 3 1",
    "  c None",
    ". c #102030",
    "X c white",
    " .X ",
    "X.. ",
    "  XX",
};
// A color line no pixel uses.
const char* kUnusedColor[] = {"1 1 2 1", "a c red", "b c blue", "a"};

TEST(PixbufXpmDataTest, CompiledInDataLoadsAsItsFileDoes) {
  for (const auto& [data, strings, alpha] :
       {std::tuple{kCompiledIn, std::size(kCompiledIn), true},
        std::tuple{kUnusedColor, std::size(kUnusedColor), false}}) {
    SCOPED_TRACE(data[0]);
    const Quillon::Testing::PixbufPtr loaded_data(gdk_pixbuf_new_from_xpm_data(data));
    ASSERT_TRUE(loaded_data);
    std::string text = "/* XPM */\nstatic char *icon[] = {\n";
    for (std::size_t i = 0; i < strings; ++i) text += std::string("\"") + data[i] + "\",\n";
    text += "};\n";
    ScratchFile file("compiled_in.xpm");
    ASSERT_TRUE(Quillon::Testing::WriteBytes(file.path(), text));
    const auto loaded = LoadPixbufFile(file.path());
    ASSERT_TRUE(loaded.pixbuf);
    EXPECT_EQ(PixelsOf(loaded_data.get()), PixelsOf(loaded.pixbuf.get()));
    EXPECT_EQ(gdk_pixbuf_get_has_alpha(loaded_data.get()) != FALSE, alpha);
  }
}

// Data whose values line announces more strings than it has, or strings the
// file form cannot hold, gives no pixbuf (and a warning), never a read past
// the array.
TEST(PixbufXpmDataTest, DataThatCannotBeAFileGivesNoPixbuf) {
  const char* no_values[] = {"four by three", nullptr};
  const char* zero_rows[] = {"4 0 1 1", "a c red"};
  const char* no_chars_per_pixel[] = {"1 1 1", "a c red", "a"};
  const char* quote_in_row[] = {"2 1 1 1", "\" c red", "\"\""};
  const char* undefined_code[] = {"2 1 1 1", "a c red", "ab"};
  for (const char** data :
       {no_values, zero_rows, no_chars_per_pixel, quote_in_row, undefined_code}) {
    EXPECT_EQ(gdk_pixbuf_new_from_xpm_data(data), nullptr) << data[0];
  }
}

}  // namespace

namespace {

// The module says it may run on several threads at once: loads on eight
// threads, files and loaders mixed, each give what one thread gets.
TEST(PixbufThreadsTest, LoadsOnSeveralThreadsGiveWhatOneThreadGets) {
  const std::vector<std::string> texts = {kTwoColors, kNoneAndNames, ManyColors()};
  std::vector<std::unique_ptr<ScratchFile>> files;
  std::vector<Quillon::Testing::Pixels> expected;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    files.push_back(std::make_unique<ScratchFile>("thread_" + std::to_string(i) + ".xpm"));
    ASSERT_TRUE(Quillon::Testing::WriteBytes(files.back()->path(), texts[i]));
    const auto loaded = LoadPixbufFile(files.back()->path());
    ASSERT_TRUE(loaded.pixbuf);
    expected.push_back(PixelsOf(loaded.pixbuf.get()));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        const auto i = static_cast<std::size_t>(t + round) % texts.size();
        const auto loaded = (t + round) % 2 == 0 ? LoadPixbufFile(files[i]->path())
                                                 : LoadInPieces(texts[i], {7, 100});
        if (!loaded.pixbuf || PixelsOf(loaded.pixbuf.get()) != expected[i]) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
