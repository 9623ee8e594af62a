// Files the codec writes at 8 bits per pixel, read by independent XPM readers:
// libXpm, netpbm's xpmtoppm and ImageMagick's convert. Each must see the saved
// palette color at every pixel. The file gives each channel as 16 bits with a
// zero low byte (0xAB00 for 0xAB): libXpm hands the text over and its high
// byte is taken; the two tools scale to 8 bits by division, which lands on
// the byte or one below it, and exactly that is allowed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/result_code.h"
#include "host/bitmap.h"
#include "host/file_stream.h"
#include "host/row_io.h"
#include "host/wide_name.h"
#include "tests/support/test_util.h"

#ifdef XPM_HAVE_LIBXPM
#include <X11/xpm.h>
// X11 defines Success as a macro; this file means ResultCode::Success.
#undef Success
#endif

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Kernel::RgbQuad;

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// What a peer made of a file: its pixels row by row from the top.
struct PeerImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<Rgb> pixels;
};

struct PeerCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::int32_t colors;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

const PeerCase kCases[] = {
    {"OneColor", 5, 3, 1},
    {"OneCharCodes", 23, 17, 16},
    {"SixtyFourColors", 17, 9, 64},
    {"SixtyFiveColors", 19, 11, 65},
    {"AllTwoCharCodes", 40, 30, 256},
};

// A temporary file that is removed when the test ends.
class TempFile {
 public:
  explicit TempFile(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("xpm_peer_" + std::to_string(::getpid()) + "_" + name)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  [[nodiscard]] std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

void MakeBitmap(const PeerCase& c, Bitmap& bitmap) {
  ASSERT_TRUE(bitmap.Allocate(8, c.width, c.height));
  std::mt19937 random(static_cast<std::uint32_t>(c.colors));
  std::vector<RgbQuad> palette(static_cast<std::size_t>(c.colors));
  for (RgbQuad& entry : palette) {
    entry.rgbRed = static_cast<std::uint8_t>(random());
    entry.rgbGreen = static_cast<std::uint8_t>(random());
    entry.rgbBlue = static_cast<std::uint8_t>(random());
  }
  palette.front() = {255, 255, 255, 0};
  if (palette.size() > 1) palette.back() = {0, 0, 0, 0};
  ASSERT_TRUE(bitmap.SetPalette(palette));
  const auto colors = static_cast<std::uint32_t>(c.colors);
  std::uint32_t next = 0;
  for (std::int32_t y = 0; y < c.height; ++y) {
    for (std::int32_t x = 0; x < c.width; ++x, ++next) {
      const std::uint32_t value =
          next < colors ? next : static_cast<std::uint32_t>(random() % colors);
      bitmap.Row(y)[x] = static_cast<std::uint8_t>(value);
    }
  }
}

[[nodiscard]] bool SaveFile(Bitmap& bitmap, const std::string& path) {
  const KernelCodecsRedirects redirects = Quillon::Host::FileRedirects();
  const std::wstring name = Quillon::Host::WideName(path);
  SAVEDISPATCH save;
  save.pszFile = name.c_str();
  save.pRedirects = &redirects;
  save.pBitmap = &bitmap;
  save.SaveFileInit = Quillon::Host::ReferenceSaveFileInit;
  save.SaveFileGetRows = Quillon::Host::ReferenceSaveFileGetRows;
  save.SaveFileClean = Quillon::Host::ReferenceSaveFileClean;
  Codec codec;
  return codec.fltSave(&save) == ToInt(ResultCode::Success);
}

[[nodiscard]] bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A binary PPM (P6) as the tools write it; nullopt for anything else.
std::optional<PeerImage> ParsePpm(const std::string& bytes) {
  std::size_t at = 0;
  const auto skip_space = [&] {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
      } else {
        break;
      }
    }
  };
  const auto number = [&]() -> long {
    skip_space();
    long value = 0;
    const std::size_t start = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && value < 100000) {
      value = value * 10 + (bytes[at++] - '0');
    }
    return at == start ? -1 : value;
  };
  if (!bytes.starts_with("P6")) return std::nullopt;
  at = 2;
  const long width = number();
  const long height = number();
  const long maxval = number();
  if (width < 1 || height < 1 || maxval < 1 || maxval > 65535) return std::nullopt;
  ++at;  // the single white space before the samples
  const std::size_t sample = maxval > 255 ? 2 : 1;
  const auto count = static_cast<std::size_t>(width * height);
  if (bytes.size() - std::min(at, bytes.size()) < count * 3 * sample) return std::nullopt;
  PeerImage image{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), {}};
  const auto channel = [&](std::size_t i) {
    // Wide samples are big-endian; their high byte is the 8-bit value.
    const auto first =
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i * sample]));
    return static_cast<std::uint8_t>(sample == 1 ? first * 255 / static_cast<std::uint32_t>(maxval)
                                                 : first);
  };
  for (std::size_t p = 0; p < count; ++p) {
    image.pixels.push_back({channel(3 * p), channel(3 * p + 1), channel(3 * p + 2)});
  }
  return image;
}

std::optional<PeerImage> RunTool(const std::string& command, const std::string& output) {
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return ParsePpm(Quillon::Testing::ReadFileBytes(output));
}

#ifdef XPM_HAVE_LIBXPM
// Two hexadecimal digits at `text`, or -1.
int HexByte(const char* text) {
  int value = 0;
  for (int i = 0; i < 2; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

std::optional<PeerImage> ReadWithLibXpm(const std::string& path) {
  XpmImage xpm;
  XpmInfo info{};
  std::string name = path;
  if (XpmReadFileToXpmImage(name.data(), &xpm, &info) != XpmSuccess) return std::nullopt;
  std::vector<Rgb> colors;
  bool ok = true;
  for (unsigned i = 0; i < xpm.ncolors && ok; ++i) {
    // "#RRRRGGGGBBBB": each channel's first two digits are its high byte.
    const char* spec = xpm.colorTable[i].c_color;
    ok = spec != nullptr && std::strlen(spec) == 13 && spec[0] == '#';
    if (!ok) break;
    const int red = HexByte(spec + 1);
    const int green = HexByte(spec + 5);
    const int blue = HexByte(spec + 9);
    ok = red >= 0 && green >= 0 && blue >= 0;
    colors.push_back({static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                      static_cast<std::uint8_t>(blue)});
  }
  PeerImage image{static_cast<std::int32_t>(xpm.width), static_cast<std::int32_t>(xpm.height), {}};
  const std::size_t count = std::size_t{xpm.width} * xpm.height;
  for (std::size_t p = 0; p < count && ok; ++p) {
    ok = xpm.data[p] < colors.size();
    if (ok) image.pixels.push_back(colors[xpm.data[p]]);
  }
  XpmFreeXpmImage(&xpm);
  XpmFreeXpmInfo(&info);
  if (!ok) return std::nullopt;
  return image;
}
#endif

// Every pixel of `peer` against the saved palette color; `one_below` allows
// each channel to be one less than the saved byte.
void ExpectSameColors(const Bitmap& bitmap, const std::optional<PeerImage>& peer, bool one_below) {
  ASSERT_TRUE(peer.has_value());
  ASSERT_EQ(peer->width, bitmap.Width);
  ASSERT_EQ(peer->height, bitmap.Height);
  const auto close = [one_below](std::uint8_t got, std::uint8_t want) {
    return got == want || (one_below && got + 1 == want);
  };
  int mismatches = 0;
  for (std::int32_t y = 0; y < bitmap.Height; ++y) {
    for (std::int32_t x = 0; x < bitmap.Width; ++x) {
      const RgbQuad want = bitmap.Palette()[bitmap.Row(y)[x]];
      const Rgb got = peer->pixels[static_cast<std::size_t>(y * bitmap.Width + x)];
      if (close(got.red, want.rgbRed) && close(got.green, want.rgbGreen) &&
          close(got.blue, want.rgbBlue)) {
        continue;
      }
      if (++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": got " << int{got.red} << " "
                      << int{got.green} << " " << int{got.blue} << ", saved " << int{want.rgbRed}
                      << " " << int{want.rgbGreen} << " " << int{want.rgbBlue};
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class PeerSaveTest : public testing::TestWithParam<PeerCase> {
 protected:
  void SetUp() override {
    MakeBitmap(GetParam(), bitmap_);
    ASSERT_TRUE(SaveFile(bitmap_, xpm_.path()));
  }

  Bitmap bitmap_;
  TempFile xpm_{std::string(GetParam().name) + ".xpm"};
  TempFile ppm_{std::string(GetParam().name) + ".ppm"};
};

TEST_P(PeerSaveTest, LibXpmReadsTheSavedColors) {
#ifdef XPM_HAVE_LIBXPM
  ExpectSameColors(bitmap_, ReadWithLibXpm(xpm_.path()), false);
#else
  GTEST_SKIP() << "built without libXpm";
#endif
}

TEST_P(PeerSaveTest, NetpbmReadsTheSavedColors) {
  if (!HaveTool("xpmtoppm")) GTEST_SKIP() << "xpmtoppm not found";
  const std::string command = "xpmtoppm '" + xpm_.path() + "' > '" + ppm_.path() + "' 2>/dev/null";
  ExpectSameColors(bitmap_, RunTool(command, ppm_.path()), true);
}

TEST_P(PeerSaveTest, ImageMagickReadsTheSavedColors) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert not found";
  const std::string command =
      "convert '" + xpm_.path() + "' -depth 8 'ppm:" + ppm_.path() + "' 2>/dev/null";
  ExpectSameColors(bitmap_, RunTool(command, ppm_.path()), true);
}

INSTANTIATE_TEST_SUITE_P(Files, PeerSaveTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
