// SPDX-License-Identifier: MIT
// Saving a bitmap and loading the file back through the codec gives the same
// image: every pixel, and for palette bitmaps every palette color.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Host::MemoryFile;
using Quillon::Kernel::RgbQuad;

struct RoundTripCase {
  const char* name;
  std::int32_t bits;
  std::int32_t colors;  // palette entries of an 8-bit bitmap
  std::int32_t view;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

const RoundTripCase kCases[] = {
    {"Colors1", 8, 1, 1},     {"Colors1BottomUp", 8, 1, 0},
    {"Colors2", 8, 2, 1},     {"Colors2BottomUp", 8, 2, 0},
    {"Colors64", 8, 64, 1},   {"Colors64BottomUp", 8, 64, 0},
    {"Colors65", 8, 65, 1},   {"Colors65BottomUp", 8, 65, 0},
    {"Colors255", 8, 255, 1}, {"Colors255BottomUp", 8, 255, 0},
    {"Colors256", 8, 256, 1}, {"Colors256BottomUp", 8, 256, 0},
    {"Bits16", 16, 0, 1},     {"Bits16BottomUp", 16, 0, 0},
    {"Bits24", 24, 0, 1},     {"Bits24BottomUp", 24, 0, 0},
    {"Bits32", 32, 0, 1},     {"Bits32BottomUp", 32, 0, 0},
};

// 37 by 23 pixels: rows of an odd byte count, so the bitmap pads them. Every
// palette color is used; true-color bytes take every value.
constexpr std::int32_t kWidth = 37;
constexpr std::int32_t kHeight = 23;

void MakeSource(const RoundTripCase& c, Bitmap& bitmap) {
  ASSERT_TRUE(bitmap.Allocate(c.bits, kWidth, kHeight));
  bitmap.ViewPerspective = c.view;
  std::mt19937 random(static_cast<std::uint32_t>(c.bits * 1000 + c.colors));
  std::size_t next = 0;
  for (std::int32_t y = 0; y < kHeight; ++y) {
    std::uint8_t* row = bitmap.Row(y);
    for (std::size_t i = 0; i < bitmap.RowBytes(); ++i, ++next) {
      const std::uint32_t range = c.bits == 8 ? static_cast<std::uint32_t>(c.colors) : 256;
      // The first pass over the image covers every value in order.
      const std::uint32_t value = next < range ? static_cast<std::uint32_t>(next)
                                               : static_cast<std::uint32_t>(random() % range);
      row[i] = static_cast<std::uint8_t>(value);
    }
  }
  if (c.bits != 8) return;
  std::vector<RgbQuad> palette(static_cast<std::size_t>(c.colors));
  for (RgbQuad& entry : palette) {
    entry.rgbRed = static_cast<std::uint8_t>(random());
    entry.rgbGreen = static_cast<std::uint8_t>(random());
    entry.rgbBlue = static_cast<std::uint8_t>(random());
  }
  palette.front() = {0, 0, 0, 0};
  if (palette.size() > 1) palette.back() = {255, 255, 255, 0};
  ASSERT_TRUE(bitmap.SetPalette(palette));
}

// A file's bytes loaded through the codec the host's way: information (into
// `info`), then the load into a bitmap of that size.
void LoadBytes(const std::vector<std::uint8_t>& bytes, Bitmap& bitmap, FILEINFO& info) {
  MemoryFile file{bytes};
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(&file);
  Codec codec;
  INFODISPATCH probe =
      Quillon::Host::MakeInfoRecord(&info, Quillon::Host::OpenMemoryReader(file.bytes), &redirects);
  ASSERT_NE(probe.fd, nullptr);
  const std::int32_t info_result = codec.fltInfo(&probe);
  (void)redirects.Close(probe.fd);
  ASSERT_EQ(info_result, ToInt(ResultCode::Success));
  ASSERT_TRUE(bitmap.Allocate(info.BitsPerPixel, info.Width, info.Height));
  LOADDISPATCH load = Quillon::Host::MakeLoadRecord(L"in.xpm", &redirects, &bitmap, &info);
  ASSERT_EQ(codec.fltLoad(&load), ToInt(ResultCode::Success));
}

// The file a save through the codec writes, with `flags` as the record's uFlags.
std::string SaveText(Bitmap& bitmap, std::uint32_t flags) {
  MemoryFile file;
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(&file);
  Codec codec;
  SAVEDISPATCH save = Quillon::Host::MakeSaveRecord(L"icon.xpm", &redirects, &bitmap);
  save.uFlags = flags;
  EXPECT_EQ(codec.fltSave(&save), ToInt(ResultCode::Success));
  return {file.bytes.begin(), file.bytes.end()};
}

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, LoadGivesBackTheSavedImage) {
  const RoundTripCase& c = GetParam();
  Bitmap source;
  MakeSource(c, source);

  const std::string saved = SaveText(source, 0);
  FILEINFO info;
  Bitmap loaded;
  ASSERT_NO_FATAL_FAILURE(LoadBytes({saved.begin(), saved.end()}, loaded, info));
  EXPECT_EQ(info.Width, kWidth);
  EXPECT_EQ(info.Height, kHeight);
  EXPECT_EQ(info.BitsPerPixel, c.bits);
  EXPECT_EQ(info.ViewPerspective, 1);

  // The file runs from the top row down; the loaded bitmap's row 0 is its top.
  for (std::int32_t y = 0; y < kHeight; ++y) {
    SCOPED_TRACE(y);
    const std::int32_t source_row = c.view == 1 ? y : kHeight - 1 - y;
    ASSERT_EQ(std::memcmp(loaded.Row(y), source.Row(source_row), source.RowBytes()), 0);
  }
  if (c.bits != 8) return;
  ASSERT_EQ(loaded.Palette().size(), source.Palette().size());
  for (std::size_t i = 0; i < source.Palette().size(); ++i) {
    SCOPED_TRACE(i);
    const RgbQuad want = source.Palette()[i];
    const RgbQuad got = loaded.Palette()[i];
    EXPECT_EQ(got.rgbRed, want.rgbRed);
    EXPECT_EQ(got.rgbGreen, want.rgbGreen);
    EXPECT_EQ(got.rgbBlue, want.rgbBlue);
  }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, RoundTripTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file with "None" loads it as the None color (178, 192, 220); saved with
// XpmSaveNoneColor the entry is "None" again, saved without it the color in
// hexadecimal, and either file loads back as the same image.
TEST(NoneRoundTripTest, NoneComesBackOnlyWithTheFlag) {
  const std::string source =
      "/* XPM */\nstatic char *icon[] = {\n\"3 2 3 1\",\n\"  c None\",\n\"r c red\",\n"
      "\"b c #0000FF\",\n\" rb\",\n\"br \"\n};\n";
  FILEINFO info;
  Bitmap first;
  ASSERT_NO_FATAL_FAILURE(LoadBytes({source.begin(), source.end()}, first, info));
  ASSERT_EQ(first.Palette().size(), 3u);
  EXPECT_EQ(first.Palette()[0].rgbRed, 178);
  EXPECT_EQ(first.Palette()[0].rgbGreen, 192);
  EXPECT_EQ(first.Palette()[0].rgbBlue, 220);

  struct Case {
    std::uint32_t flags;
    const char* none_line;
  };
  for (const Case c : {Case{0, "\". c #b2b2c0c0dcdc\",\n"},
                       Case{XpmSaveNoneColor, "\". c None\",\n"}}) {
    SCOPED_TRACE(c.flags);
    const std::string saved = SaveText(first, c.flags);
    EXPECT_EQ(saved.substr(saved.find("/* colors */")),
              std::string("/* colors */\n") + c.none_line +
                  "\"# c #ffff00000000\",\n\"a c #00000000ffff\",\n/* pixels */\n"
                  "\".#a\",\n\"a#.\"\n};\n");
    Bitmap again;
    ASSERT_NO_FATAL_FAILURE(LoadBytes({saved.begin(), saved.end()}, again, info));
    ASSERT_EQ(again.Palette().size(), first.Palette().size());
    for (std::size_t i = 0; i < first.Palette().size(); ++i) {
      EXPECT_EQ(again.Palette()[i].rgbRed, first.Palette()[i].rgbRed) << i;
      EXPECT_EQ(again.Palette()[i].rgbGreen, first.Palette()[i].rgbGreen) << i;
      EXPECT_EQ(again.Palette()[i].rgbBlue, first.Palette()[i].rgbBlue) << i;
    }
    for (std::int32_t y = 0; y < first.Height; ++y) {
      EXPECT_EQ(std::memcmp(again.Row(y), first.Row(y), first.RowBytes()), 0) << y;
    }
  }
}

}  // namespace
