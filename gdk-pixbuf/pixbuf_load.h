// SPDX-License-Identifier: MIT
// XPM data into a GdkPixbuf: the whole data at once, or fed in pieces as
// GdkPixbufLoader does. The codec reads a stream that it seeks in, so pieces
// are kept until the last one has come: an incremental load holds the file's
// bytes and, once decoded, the pixbuf. The header is probed as the pieces
// come (each time the kept bytes have doubled), so the size-prepared callback
// learns the size as soon as the values line is there.
#pragma once

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "gdk-pixbuf/codec_access.h"
#include "quillon-xpm/host/memory_stream.h"

namespace Quillon::Pixbuf {

// Decodes `bytes` whose header gave `shape` into a new pixbuf (RGB, with
// alpha for a palette with a transparent entry and for 32-bit pixels), or
// null with *error set. No pixbuf is left behind by a failed load.
[[nodiscard]] GdkPixbuf* DecodeXpm(std::span<const std::uint8_t> bytes, const XpmShape& shape,
                                   GError** error) noexcept;

// Probes and decodes `bytes` whole.
[[nodiscard]] GdkPixbuf* LoadXpm(std::span<const std::uint8_t> bytes, GError** error) noexcept;

struct LoadCallbacks {
  GdkPixbufModuleSizeFunc size = nullptr;
  GdkPixbufModulePreparedFunc prepared = nullptr;
  GdkPixbufModuleUpdatedFunc updated = nullptr;
  gpointer user_data = nullptr;
};

class IncrementalLoad {
 public:
  explicit IncrementalLoad(const LoadCallbacks& callbacks) noexcept : callbacks_(callbacks) {}
  IncrementalLoad(const IncrementalLoad&) = delete;
  IncrementalLoad& operator=(const IncrementalLoad&) = delete;

  // Keeps the piece. False with *error set when memory ran out, or when the
  // header has come and the size-prepared callback or the pixbuf's size
  // limits refuse it; the load then takes no more pieces.
  [[nodiscard]] bool Append(const std::uint8_t* bytes, std::size_t size, GError** error) noexcept;

  // Decodes what was fed and hands the pixbuf to the prepared and updated
  // callbacks, which see nothing of a load that fails.
  [[nodiscard]] bool Finish(GError** error) noexcept;

 private:
  [[nodiscard]] bool CheckHeader(GError** error);

  LoadCallbacks callbacks_;
  Quillon::Host::MemoryFile data_;
  std::size_t probed_size_ = 0;  // kept bytes at the last probe that found no header
  bool header_known_ = false;
  bool failed_ = false;
  XpmShape shape_;
};

}  // namespace Quillon::Pixbuf
