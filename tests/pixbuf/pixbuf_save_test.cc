// SPDX-License-Identifier: MIT
// Saving through GdkPixbuf as "xpm" with the module: gdk_pixbuf_save and
// gdk_pixbuf_save_to_callback write the same ordinary XPM file, which libXpm,
// ImageMagick and the codec itself read back exactly (every pixel whose alpha
// is below the threshold transparent, every other opaque); a palette file for
// at most 256 colors, a true-color one above.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/options.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/file_stream.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/wide_name.h"
#include "tests/pixbuf/libxpm_reference.h"
#include "tests/pixbuf/pixbuf_support.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_util.h"

namespace {

using Quillon::Testing::Pixels;
using Quillon::Testing::PixbufPtr;
using Quillon::Testing::ScratchFile;

// One image to draw and save. Draw() makes the pixbuf from it, the threshold goes to the save as
// an option, and Expected() applies the same threshold to say what the readers must find.
struct SaveCase {
  const char* name;
  int width;
  int height;
  bool alpha;
  int colors;  // distinct colors drawn (the transparent ones aside)
  const char* threshold;  // the alpha-threshold option, or null
};

// A drawing of `colors` colors; with alpha, a band of transparent pixels, one
// of alpha 100 and one of alpha 200.
PixbufPtr Draw(const SaveCase& c) {
  // gdk_pixbuf_new leaves the pixels unset, so the loops below must write every channel of every
  // pixel.
  PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, c.alpha, 8, c.width, c.height));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
  // Rows may be padded: 7 pixels of 3 bytes take 21 bytes, but the next row can start later, so
  // rows are stepped by the stride and not by the width.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  guint8* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const int color = (y * c.width + x) % c.colors;
      guint8* p = pixels + y * stride + x * channels;
      // The three formulas keep the colors of each case apart although each byte wraps at 256. Red
      // and blue repeat after 256 colors, and green tells those apart: color 0 is 0, 0, 255 and
      // color 256 is 0, 140, 255, as 256 / 7 * 11 is 396, which wraps to 140.
      p[0] = static_cast<guint8>(color * 37);
      p[1] = static_cast<guint8>(color / 7 * 11);
      p[2] = static_cast<guint8>(255 - color);
      // The first three rows carry the alpha values 0, 100 and 200, so an image needs more than
      // three rows to have fully opaque pixels as well.
      if (c.alpha) p[3] = static_cast<guint8>(y == 0 ? 0 : y == 1 ? 100 : y == 2 ? 200 : 255);
    }
  }
  return pixbuf;
}

// What a reader must see: alpha below the threshold transparent, the rest
// opaque.
Pixels Expected(GdkPixbuf* pixbuf, int threshold) {
  Pixels pixels{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* data = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      const guint8* p = data + y * stride + x * channels;
      // The comparison is strict. At 128 or 150 the rows of alpha 0 and 100 turn transparent and
      // the row of 200 stays; at 0 no pixel does; at 256 every one does, as even 255 is below it.
      if (channels == 4 && p[3] < threshold) {
        pixels.rgba.insert(pixels.rgba.end(), {0, 0, 0, 0});
      } else {
        // A kept pixel becomes fully opaque, even one of alpha 200, because an XPM color is either
        // None or opaque.
        pixels.rgba.insert(pixels.rgba.end(), {p[0], p[1], p[2], 255});
      }
    }
  }
  return pixels;
}

// ImageMagick's reading in the same terms.
std::optional<Pixels> ReadWithImageMagick(const std::string& path) {
  // The full name picks the peer tool's reader; without it the call would find this function
  // itself.
  const auto image = Quillon::Testing::ReadWithImageMagick(path);
  if (!image) return std::nullopt;
  Pixels pixels{image->rgb.width, image->rgb.height, {}};
  for (std::size_t i = 0; i < image->rgb.pixels.size(); ++i) {
    const auto& p = image->rgb.pixels[i];
    if (image->transparent[i]) {
      pixels.rgba.insert(pixels.rgba.end(), {0, 0, 0, 0});
    } else {
      pixels.rgba.insert(pixels.rgba.end(), {p.red, p.green, p.blue, 255});
    }
  }
  return pixels;
}

// The codec's own reading, as a host that takes every option reads.
std::optional<Pixels> ReadWithCodec(const std::string& path) {
  using namespace Quillon::Kernel::Codecs;
  // Reads in two steps, as the codec's calls require of a host here: fltInfo gives the size and
  // depth, the bitmap is allocated from them, and fltLoad then fills it.
  Codec codec(XpmOptionsFullColor);
  const KernelCodecsRedirects redirects = Quillon::Host::FileRedirects();
  FILEINFO info;
  INFODISPATCH info_record =
      Quillon::Host::MakeInfoRecord(&info, Quillon::Host::OpenFileForReading(path), &redirects);
  const std::int32_t info_result = codec.fltInfo(&info_record);
  // The handle served fltInfo alone and is closed whatever the result; the load record below gets
  // the file's name instead.
  if (info_record.fd != nullptr) (void)redirects.Close(info_record.fd);
  Quillon::Host::Bitmap bitmap;
  // The order matters: the fields of `info` are used only after fltInfo has returned 1.
  if (info_result != 1 || !bitmap.Allocate(info.BitsPerPixel, info.Width, info.Height)) {
    return std::nullopt;
  }
  // Kept in a variable because the record is given a pointer into it, which must stay valid until
  // fltLoad returns.
  const std::wstring name = Quillon::Host::WideName(path);
  LOADDISPATCH record = Quillon::Host::MakeLoadRecord(name.c_str(), &redirects, &bitmap, &info);
  if (codec.fltLoad(&record) != 1) return std::nullopt;
  Pixels pixels{bitmap.Width, bitmap.Height, {}};
  const auto palette = bitmap.Palette();
  for (int y = 0; y < bitmap.Height; ++y) {
    const std::uint8_t* row = bitmap.Row(y);
    for (int x = 0; x < bitmap.Width; ++x) {
      std::array<std::uint8_t, 4> p{};
      // An 8-bit row holds palette indexes, and the entry's rgbReserved is taken as its alpha. Any
      // other depth is read as 4 bytes a pixel in the order red, green, blue, alpha.
      if (bitmap.BitsPerPixel == 8) {
        const auto& entry = palette[row[x]];
        p = {entry.rgbRed, entry.rgbGreen, entry.rgbBlue, entry.rgbReserved};
      } else {
        std::copy_n(row + 4 * x, 4, p.begin());
      }
      // The color beneath a transparent pixel does not matter, so it is cleared to match what
      // Expected() gives.
      if (p[3] == 0) p = {0, 0, 0, 0};
      pixels.rgba.insert(pixels.rgba.end(), p.begin(), p.end());
    }
  }
  return pixels;
}

// Appends by count, since a piece need not end in a null byte. TRUE asks for the next piece.
gboolean Collect(const gchar* bytes, gsize count, GError**, gpointer data) {
  static_cast<std::string*>(data)->append(bytes, count);
  return TRUE;
}

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class PixbufSaveTest : public testing::TestWithParam<SaveCase> {};

// Saves one drawing to a file and through a callback, checks the values line, then has each reader
// decode the file and compares its pixels with Expected().
TEST_P(PixbufSaveTest, PeersAndTheCodecReadTheSavedFileBack) {
  const SaveCase& c = GetParam();
  // None takes a color of its own: 255 colors with alpha make 256 and still fit a palette, while
  // 257 without alpha do not.
  const bool true_color = c.colors + (c.alpha ? 1 : 0) > 256;
  const PixbufPtr pixbuf = Draw(c);
  ScratchFile file(std::string(c.name) + ".xpm");
  GError* error = nullptr;
  // The options are a list ended by a null key. Without a threshold the key itself is null, so the
  // list ends there and the two arguments after it are not looked at.
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf.get(), file.path().c_str(), "xpm", &error,
                              c.threshold != nullptr ? "alpha-threshold" : nullptr, c.threshold,
                              nullptr))
      << error->message;
  std::string through_callback;
  // `error` can be used again without a reset, because the first save succeeded and left it null.
  ASSERT_TRUE(gdk_pixbuf_save_to_callback(pixbuf.get(), Collect, &through_callback, "xpm", &error,
                                          c.threshold != nullptr ? "alpha-threshold" : nullptr,
                                          c.threshold, nullptr))
      << error->message;
  const std::string saved = Quillon::Testing::ReadFileBytes(file.path());
  EXPECT_EQ(through_callback, saved);

  // A palette file announces its colors; a true-color file is no byte-coded one.
  const std::size_t quote = saved.find('"');
  ASSERT_NE(quote, std::string::npos);
  int width = 0;
  int height = 0;
  int colors = 0;
  // The first string of an XPM file is its values line, width, height, colors and characters per
  // pixel, so reading starts just after the first double quote.
  ASSERT_EQ(std::sscanf(saved.c_str() + quote + 1, "%d %d %d", &width, &height, &colors), 3);
  EXPECT_EQ(colors > 256, true_color);
  EXPECT_LT(colors, 65535);

  // 128 stands for the default here: a case without a threshold passes only if the module's own
  // default splits the alpha values 0, 100, 200 and 255 in the same way.
  const Pixels expected = Expected(pixbuf.get(), c.threshold != nullptr ? std::atoi(c.threshold)
                                                                        : 128);
  std::string why;
  EXPECT_EQ(Quillon::Testing::ReadWithLibXpm(file.path(), why), expected) << why;
  // ImageMagick is optional: without its tool this one comparison is left out and the others still
  // run.
  if (Quillon::Testing::HaveTool("convert")) {
    EXPECT_EQ(ReadWithImageMagick(file.path()), expected);
  }
  EXPECT_EQ(ReadWithCodec(file.path()), expected);
  // And through the module again.
  const auto loaded = Quillon::Testing::LoadPixbufFile(file.path());
  ASSERT_TRUE(loaded.pixbuf);
  EXPECT_EQ(Quillon::Testing::PixelsOf(loaded.pixbuf.get()), expected);
}

// The cases sit at the edges: 256 and 257 colors on either side of the palette's limit, 255 with
// None just filling it, and thresholds 0 and 256 at the two ends of the range.
INSTANTIATE_TEST_SUITE_P(
    Images, PixbufSaveTest,
    testing::Values(SaveCase{"rgb_2_colors", 7, 5, false, 2, nullptr},
                    SaveCase{"rgb_256_colors", 32, 9, false, 256, nullptr},
                    SaveCase{"rgba_threshold_default", 9, 6, true, 40, nullptr},
                    SaveCase{"rgba_threshold_150", 9, 6, true, 40, "150"},
                    SaveCase{"rgba_threshold_0", 9, 6, true, 40, "0"},
                    SaveCase{"rgba_threshold_256", 9, 6, true, 40, "256"},
                    SaveCase{"rgba_255_colors_and_none", 40, 8, true, 255, nullptr},
                    SaveCase{"rgb_257_colors", 30, 10, false, 257, nullptr},
                    SaveCase{"rgba_1000_colors", 50, 40, true, 1000, "128"}),
    [](const auto& info) { return std::string(info.param.name); });

// "-1" and "257" lie just outside the thresholds 0 and 256 that the cases above save with; "12x"
// has a number followed by something else, which must not pass as 12.
TEST(PixbufSaveOptionsTest, ABadThresholdIsRefused) {
  const PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 2));
  gdk_pixbuf_fill(pixbuf.get(), 0x11223344);
  for (const char* value : {"", "-1", "257", "12x", "abc"}) {
    GError* error = nullptr;
    // Starts as null so that g_free below has something valid to take when the save fails without
    // giving a buffer.
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_FALSE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "xpm", &error,
                                           "alpha-threshold", value, nullptr))
        << value;
    ASSERT_NE(error, nullptr) << value;
    EXPECT_TRUE(g_error_matches(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION)) << value;
    g_error_free(error);
    g_free(buffer);
  }
}

// Accepts the first piece and fails from the second on. `data` is the test's call counter, and the
// error set here is the one the save must hand back unchanged in domain and code.
gboolean FailAfterFirstPiece(const gchar*, gsize, GError** error, gpointer data) {
  int& calls = *static_cast<int*>(data);
  if (++calls == 1) return TRUE;
  g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_NOSPC, "disk full");
  return FALSE;
}

// A callback that fails ends the save with its own error.
TEST(PixbufSaveOptionsTest, ACallbackThatFailsEndsTheSaveWithItsError) {
  // Large enough for more than one piece of output.
  const PixbufPtr pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 600, 400));
  // The last byte is the alpha, which a pixbuf without an alpha channel ignores. One color is
  // enough: 240000 pixels take at least as many characters.
  gdk_pixbuf_fill(pixbuf.get(), 0x80808000);
  int calls = 0;
  GError* error = nullptr;
  EXPECT_FALSE(
      gdk_pixbuf_save_to_callback(pixbuf.get(), FailAfterFirstPiece, &calls, "xpm", &error, nullptr));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOSPC));
  // Exactly two calls: the first piece was taken, the second failed, and the save did not call
  // again after that.
  EXPECT_EQ(calls, 2);
  g_error_free(error);
}

}  // namespace
