// SPDX-License-Identifier: MIT
#include "tests/pixbuf/pixbuf_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>


namespace Quillon::Testing {

// Turns pixbufs into plain RGBA bytes that tests can compare, and drives gdk-pixbuf both ways an
// application can: a whole file at once, or bytes fed to an incremental loader. Both loads hand
// back a Loaded that owns its pixbuf or error, and the pixbuf then goes through PixelsOf for
// comparison. The main function names the module cache in the environment before any test runs,
// because gdk-pixbuf reads it at its first load.
Pixels PixelsOf(GdkPixbuf* pixbuf) {
  Pixels out;
  out.width = gdk_pixbuf_get_width(pixbuf);
  out.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Rows may be padded, so each row is found by the stride, not by width times channels.
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const std::uint8_t* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < out.width; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
      const std::uint8_t alpha = channels == 4 ? p[3] : 255;
      // Color under zero alpha is invisible; zeroing it lets images that differ only there compare
      // equal.
      if (alpha == 0) {
        out.rgba.insert(out.rgba.end(), {0, 0, 0, 0});
      } else {
        out.rgba.insert(out.rgba.end(), {p[0], p[1], p[2], alpha});
      }
    }
  }
  return out;
}

void PrintTo(const Pixels& pixels, std::ostream* out) {
  *out << pixels.width << "x" << pixels.height << " {";
  // 48 bytes are the first 12 pixels, enough to recognize an image without flooding the message.
  for (std::size_t i = 0; i < pixels.rgba.size() && i < 48; i += 4) {
    *out << " (" << int{pixels.rgba[i]} << "," << int{pixels.rgba[i + 1]} << ","
         << int{pixels.rgba[i + 2]} << "," << int{pixels.rgba[i + 3]} << ")";
  }
  *out << (pixels.rgba.size() > 48 ? " ... }" : " }");
}

Loaded LoadPixbufFile(const std::string& path) {
  GError* error = nullptr;
  Loaded loaded;
  loaded.pixbuf.reset(gdk_pixbuf_new_from_file(path.c_str(), &error));
  loaded.error.reset(error);
  return loaded;
}

namespace {

void NotePrepared(GdkPixbufLoader*, gpointer seen) { *static_cast<bool*>(seen) = true; }

}  // namespace

Loaded LoadInPieces(std::string_view bytes, const std::vector<std::size_t>& pieces,
                    const char* type, bool* prepared_seen) {
  Loaded loaded;
  GError* error = nullptr;
  GdkPixbufLoader* loader =
      *type != '\0' ? gdk_pixbuf_loader_new_with_type(type, &error) : gdk_pixbuf_loader_new();
  if (loader == nullptr) {
    loaded.error.reset(error);
    return loaded;
  }
  bool seen = false;
  g_signal_connect(loader, "area-prepared", G_CALLBACK(NotePrepared), &seen);
  bool ok = true;
  std::size_t at = 0;
  for (std::size_t i = 0; ok && at < bytes.size(); ++i) {
    // Sizes {3, 5} over 10 bytes give pieces of 3, 5 and 2. A size of 0 counts as 1 so that the
    // loop advances, and `pieces` needs at least one entry.
    const std::size_t piece =
        std::min(std::max<std::size_t>(pieces[std::min(i, pieces.size() - 1)], 1),
                 bytes.size() - at);
    ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at),
                                 piece, &error) != FALSE;
    at += piece;
  }
  // A loader is always closed; after a failed write the close's error is
  // the write's again.
  GError* close_error = nullptr;
  // Closing can fail even after good writes, as when the data is cut short. After a failed write
  // `error` is already set, so the close gets nowhere to report.
  const bool closed = gdk_pixbuf_loader_close(loader, ok ? &close_error : nullptr) != FALSE;
  if (ok && !closed) error = close_error;
  if (ok && closed) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns; the extra reference keeps it alive past the unref
    // below.
    if (pixbuf != nullptr) loaded.pixbuf.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
  }
  loaded.error.reset(error);
  if (prepared_seen != nullptr) *prepared_seen = seen;
  g_object_unref(loader);
  return loaded;
}

std::string AnsweringFormat(const std::string& path, int* width, int* height) {
  int w = 0;
  int h = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (format == nullptr) return "";
  // The description is a new string to free, while the format belongs to gdk-pixbuf.
  gchar* description = gdk_pixbuf_format_get_description(format);
  std::string text = description != nullptr ? description : "";
  g_free(description);
  return text;
}

// Replaces what the file held. A failed open needs no check of its own: the stream stays failed
// through the write.
bool WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace Quillon::Testing

// Every test process reads the module through its private cache, unless the
// test is run with another one named.
int main(int argc, char** argv) {
  ::setenv("GDK_PIXBUF_MODULE_FILE", XPM_PIXBUF_CACHE, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
