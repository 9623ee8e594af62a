// SPDX-License-Identifier: MIT
// The gdk-pixbuf module's own code on arbitrary bytes: the whole-file load,
// the incremental load fed in pieces (their sizes and whether the
// size-prepared callback refuses drawn from the first byte), and a save of
// what loaded, read back.
//
// What must hold: a load gives a pixbuf or an error, never both; the pieces
// give the whole file's pixbuf, or fail where it fails; the prepared and
// updated callbacks see the pixbuf once, whole, and only when the load
// succeeds; a refused size ends the load before any pixbuf; the pixbuf has
// the size the header announced, and its saved file loads back with the same
// pixels (alpha below 128 transparent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gdk-pixbuf/codec_access.h"
#include "gdk-pixbuf/pixbuf_load.h"
#include "gdk-pixbuf/pixbuf_save.h"

namespace Quillon::Fuzz {

struct PixbufSeen {
  bool refuse_size = false;
  int size_calls = 0;
  int prepared_calls = 0;
  int updated_calls = 0;
  bool updated_whole = false;
  GdkPixbuf* prepared = nullptr;  // a reference of our own
};

inline void PixbufSize(gint* width, gint* height, gpointer data) {
  auto* seen = static_cast<PixbufSeen*>(data);
  ++seen->size_calls;
  XPM_FUZZ_CHECK(*width >= 1 && *height >= 1);
  if (seen->refuse_size) *width = *height = 0;
}

inline void PixbufPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data) {
  auto* seen = static_cast<PixbufSeen*>(data);
  ++seen->prepared_calls;
  seen->prepared = GDK_PIXBUF(g_object_ref(pixbuf));
}

inline void PixbufUpdated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
  auto* seen = static_cast<PixbufSeen*>(data);
  ++seen->updated_calls;
  seen->updated_whole = pixbuf == seen->prepared && x == 0 && y == 0 &&
                        width == gdk_pixbuf_get_width(pixbuf) &&
                        height == gdk_pixbuf_get_height(pixbuf);
}

// Red, green, blue and alpha of every pixel, transparent ones as zeros and
// (with `threshold`) alpha below it transparent, the rest opaque.
[[nodiscard]] inline std::vector<std::uint8_t> PixbufRgba(GdkPixbuf* pixbuf, bool threshold) {
  std::vector<std::uint8_t> out;
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const std::uint8_t* pixels = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p =
          pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x * channels);
      std::uint8_t alpha = channels == 4 ? p[3] : 255;
      if (threshold) alpha = alpha < 128 ? 0 : 255;
      if (alpha == 0) {
        out.insert(out.end(), {0, 0, 0, 0});
      } else {
        out.insert(out.end(), {p[0], p[1], p[2], alpha});
      }
    }
  }
  return out;
}

inline bool CollectBytes(const char* bytes, std::size_t size, void* context, GError**) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  out->insert(out->end(), bytes, bytes + size);
  return true;
}

inline int PixbufTarget(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  // Most inputs start behind the opening comment, which the probe needs.
  std::vector<std::uint8_t> text;
  if ((control & 0x80) == 0) {
    static constexpr char kComment[] = "/* XPM */\n";
    text.assign(kComment, kComment + sizeof kComment - 1);
  }
  text.insert(text.end(), data + 1, data + size);

  GError* error = nullptr;
  GdkPixbuf* whole = Quillon::Pixbuf::LoadXpm(text, &error);
  XPM_FUZZ_CHECK((whole == nullptr) == (error != nullptr));
  if (error != nullptr) g_clear_error(&error);
  Quillon::Pixbuf::XpmShape shape;
  const bool probed = Quillon::Pixbuf::ProbeXpm(text, shape);
  XPM_FUZZ_CHECK(whole == nullptr || probed);
  if (whole != nullptr) {
    XPM_FUZZ_CHECK(gdk_pixbuf_get_width(whole) == shape.width &&
                   gdk_pixbuf_get_height(whole) == shape.height);
  }

  PixbufSeen seen;
  seen.refuse_size = (control & 0x40) != 0;
  bool fed = true;
  {
    Quillon::Pixbuf::IncrementalLoad load(
        {PixbufSize, PixbufPrepared, PixbufUpdated, &seen});
    // Piece sizes from a small generator seeded by the control byte.
    std::uint32_t state = control | 1u;
    for (std::size_t at = 0; fed && at < text.size();) {
      state = state * 1103515245u + 12345u;
      const std::size_t piece =
          std::min<std::size_t>(1 + (state >> 16) % ((control & 0x0Fu) * 31u + 1u), text.size() - at);
      fed = load.Append(text.data() + at, piece, &error);
      XPM_FUZZ_CHECK(fed == (error == nullptr));
      at += piece;
    }
    g_clear_error(&error);
    const bool finished = load.Finish(&error);
    XPM_FUZZ_CHECK(finished == (error == nullptr));
    g_clear_error(&error);
    XPM_FUZZ_CHECK(seen.size_calls <= 1);
    if (seen.refuse_size && seen.size_calls == 1) XPM_FUZZ_CHECK(!finished);
    if (!seen.refuse_size || seen.size_calls == 0) {
      XPM_FUZZ_CHECK(finished == (whole != nullptr));
    }
    XPM_FUZZ_CHECK(seen.prepared_calls == (finished ? 1 : 0));
    XPM_FUZZ_CHECK(seen.updated_calls == (finished ? 1 : 0));
    if (finished) {
      XPM_FUZZ_CHECK(seen.updated_whole);
      XPM_FUZZ_CHECK(PixbufRgba(seen.prepared, false) == PixbufRgba(whole, false));
    }
  }
  if (seen.prepared != nullptr) g_object_unref(seen.prepared);

  if (whole != nullptr) {
    std::vector<std::uint8_t> saved;
    const bool wrote =
        Quillon::Pixbuf::SaveXpm(whole, nullptr, nullptr, CollectBytes, &saved, &error);
    XPM_FUZZ_CHECK(wrote && error == nullptr);
    GdkPixbuf* again = Quillon::Pixbuf::LoadXpm(saved, &error);
    XPM_FUZZ_CHECK(again != nullptr && error == nullptr);
    XPM_FUZZ_CHECK(PixbufRgba(again, true) == PixbufRgba(whole, true));
    g_object_unref(again);
    g_object_unref(whole);
  }
  return 0;
}

}  // namespace Quillon::Fuzz
