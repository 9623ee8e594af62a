// SPDX-License-Identifier: MIT
// Helpers of the gdk-pixbuf module's tests: loading through GdkPixbuf as an
// application does (the module found through the private loaders.cache the
// test's main names in GDK_PIXBUF_MODULE_FILE), and pixbufs as plain pixels.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Quillon::Testing {

struct PixbufUnref {
  void operator()(GdkPixbuf* pixbuf) const noexcept { g_object_unref(pixbuf); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

struct ErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A pixbuf's pixels as red, green, blue, alpha (255 without an alpha
// channel), every transparent pixel as 0, 0, 0, 0.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const Pixels&, const Pixels&) = default;
};
[[nodiscard]] Pixels PixelsOf(GdkPixbuf* pixbuf);
// For GoogleTest's messages: the size and the first pixels.
void PrintTo(const Pixels& pixels, std::ostream* out);

// The outcome of one load: the pixbuf or the error.
struct Loaded {
  PixbufPtr pixbuf;
  ErrorPtr error;
};

// gdk_pixbuf_new_from_file.
[[nodiscard]] Loaded LoadPixbufFile(const std::string& path);

// A GdkPixbufLoader fed `bytes` in pieces of the given sizes, in turn (the
// last size repeated). `type` names the loader's format ("" to let the data
// choose). The pixbuf only when every write and the close succeeded; with
// `prepared_seen` set, whether the area-prepared signal came.
[[nodiscard]] Loaded LoadInPieces(std::string_view bytes, const std::vector<std::size_t>& pieces,
                                  const char* type = "", bool* prepared_seen = nullptr);

// The format that answers for the file, by gdk_pixbuf_get_file_info; its
// description, or "" when none answers.
[[nodiscard]] std::string AnsweringFormat(const std::string& path, int* width = nullptr,
                                          int* height = nullptr);

// Writes `bytes` to the file at `path`; false when it cannot.
[[nodiscard]] bool WriteBytes(const std::string& path, std::string_view bytes);

}  // namespace Quillon::Testing
