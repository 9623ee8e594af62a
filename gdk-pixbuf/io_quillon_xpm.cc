// SPDX-License-Identifier: MIT
// The gdk-pixbuf loader module: XPM images read and written through the
// Quillon XPM codec. gdk-pixbuf finds fill_info and fill_vtable by name; the
// rest is reached through the table they fill. Nothing here throws: every
// failure is a GError (or, for compiled-in XPM data, a warning).
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmodule.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "gdk-pixbuf/pixbuf_load.h"
#include "gdk-pixbuf/pixbuf_save.h"
#include "gdk-pixbuf/xpm_data.h"

namespace {

using Quillon::Pixbuf::IncrementalLoad;
using Quillon::Pixbuf::LoadCallbacks;

// Reads the stream to its end into memory, then decodes it in one go. The codec seeks in its
// input, so it gets a memory copy and not the FILE itself.
GdkPixbuf* LoadFile(FILE* file, GError** error) {
  std::vector<std::uint8_t> bytes;
  try {
    std::uint8_t piece[64 * 1024];
    std::size_t got = 0;
    // fread gives 0 both at the end of the file and on a read error. The loop can't tell them
    // apart, so ferror is asked afterwards.
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) {
      bytes.insert(bytes.end(), piece, piece + got);
    }
  } catch (...) {
    // Growing the vector can throw, and gdk-pixbuf calls this through a C function pointer, so the
    // exception has to end here.
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Cannot read XPM image: not enough memory");
    return nullptr;
  }
  if (std::ferror(file)) {
    // errno is copied first, since the GLib calls that build the message may change it.
    const int code = errno;
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code),
                "Cannot read XPM image: %s", g_strerror(code));
    return nullptr;
  }
  return Quillon::Pixbuf::LoadXpm(bytes, error);
}

// This entry of the module table has no GError argument, so failures go out as warnings and a null
// result.
GdkPixbuf* LoadXpmData(const char** data) {
  try {
    std::string text;
    if (!Quillon::Pixbuf::XpmDataToText(data, text)) {
      g_warning("XPM data: the values line does not match the strings that follow");
      return nullptr;
    }
    GError* error = nullptr;
    // LoadXpm gets a view into `text`, not a copy, so `text` has to stay alive and unchanged until
    // the call returns.
    GdkPixbuf* pixbuf = Quillon::Pixbuf::LoadXpm(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, &error);
    if (pixbuf == nullptr) {
      g_warning("XPM data: %s", error != nullptr ? error->message : "cannot read");
      g_clear_error(&error);
    }
    return pixbuf;
  } catch (...) {
    g_warning("XPM data: not enough memory");
    return nullptr;
  }
}

// The object returned here is the context that gdk-pixbuf hands to LoadIncrement for each piece
// and to StopLoad at the end. StopLoad deletes it.
gpointer BeginLoad(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                   GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError** error) {
  // With nothrow, a failed allocation gives null instead of an exception, and that null is also
  // what tells the caller that no load began.
  auto* load =
      new (std::nothrow) IncrementalLoad(LoadCallbacks{size_func, prepared_func, updated_func,
                                                       user_data});
  if (load == nullptr) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Cannot read XPM image: not enough memory");
  }
  return load;
}

gboolean LoadIncrement(gpointer context, const guchar* buf, guint size, GError** error) {
  return static_cast<IncrementalLoad*>(context)->Append(buf, size, error) ? TRUE : FALSE;
}

gboolean StopLoad(gpointer context, GError** error) {
  // Takes ownership back from gdk-pixbuf, so the load is deleted whether Finish succeeds or fails.
  // The context must not be used after this call.
  const std::unique_ptr<IncrementalLoad> load(static_cast<IncrementalLoad*>(context));
  return load->Finish(error) ? TRUE : FALSE;
}

bool WriteToFile(const char* bytes, std::size_t size, void* context, GError** error) {
  // A short count means failure, even if some of the bytes were written.
  if (std::fwrite(bytes, 1, size, static_cast<FILE*>(context)) == size) return true;
  const int code = errno;
  g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(code), "Cannot write XPM image: %s",
              g_strerror(code));
  return false;
}

// Packs gdk-pixbuf's callback and its user data into the single context pointer that a SaveSink
// receives.
struct CallbackSink {
  GdkPixbufSaveFunc save_func;
  gpointer user_data;
};

bool WriteToCallback(const char* bytes, std::size_t size, void* context, GError** error) {
  const auto* sink = static_cast<const CallbackSink*>(context);
  if (sink->save_func(bytes, size, error, sink->user_data)) return true;
  // A callback may return FALSE without setting an error. One is filled in here, and an error the
  // callback did set is kept.
  if (error != nullptr && *error == nullptr) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                        "Cannot write XPM image: the save callback failed");
  }
  return false;
}

// The FILE travels as the sink context, which WriteToFile casts back. It is neither flushed nor
// closed here; that stays with the caller.
gboolean Save(FILE* file, GdkPixbuf* pixbuf, gchar** keys, gchar** values, GError** error) {
  return Quillon::Pixbuf::SaveXpm(pixbuf, keys, values, WriteToFile, file, error) ? TRUE : FALSE;
}

gboolean SaveToCallback(GdkPixbufSaveFunc save_func, gpointer user_data, GdkPixbuf* pixbuf,
                        gchar** keys, gchar** values, GError** error) {
  // A local is enough, because the sink is only needed while SaveXpm runs.
  CallbackSink sink{save_func, user_data};
  return Quillon::Pixbuf::SaveXpm(pixbuf, keys, values, WriteToCallback, &sink, error) ? TRUE
                                                                                       : FALSE;
}

gboolean IsSaveOptionSupported(const gchar* key) {
  return std::strcmp(key, Quillon::Pixbuf::kAlphaThresholdOption) == 0 ? TRUE : FALSE;
}

// gdk-pixbuf keeps pointers to these for the life of the process.
char kName[] = "xpm";
char kDescription[] = "XPM images (Quillon XPM codec)";
char kLicense[] = "MIT";
// Writable arrays, not string literals, because the structs that point to them have non-const
// gchar* fields.
char kSignature[] = "/* XPM */";
char kMimeXpixmap[] = "image/x-xpixmap";
char kMimeXpm[] = "image/x-xpm";
char kExtension[] = "xpm";
// A null mask asks for an exact match of the prefix, and 100 is the highest relevance. The entry
// with a null prefix ends the list.
GdkPixbufModulePattern kSignatures[] = {{kSignature, nullptr, 100}, {nullptr, nullptr, 0}};
gchar* kMimeTypes[] = {kMimeXpixmap, kMimeXpm, nullptr};
gchar* kExtensions[] = {kExtension, nullptr};

}  // namespace

extern "C" {

// Declared first with G_MODULE_EXPORT, so the definitions below are exported and can be looked up
// in the loaded module.
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
  module->load = LoadFile;
  module->load_xpm_data = LoadXpmData;
  module->begin_load = BeginLoad;
  module->stop_load = StopLoad;
  module->load_increment = LoadIncrement;
  module->save = Save;
  module->save_to_callback = SaveToCallback;
  module->is_save_option_supported = IsSaveOptionSupported;
}

void fill_info(GdkPixbufFormat* info) {
  info->name = kName;
  info->signature = kSignatures;
  info->domain = nullptr;
  info->description = kDescription;
  info->mime_types = kMimeTypes;
  info->extensions = kExtensions;
  // The thread-safe flag relies on each load and save keeping its state in its own objects. Adding
  // shared mutable state to this module would break that promise.
  info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = kLicense;
}
}
