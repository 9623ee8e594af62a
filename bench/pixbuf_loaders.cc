// SPDX-License-Identifier: MIT
// XPM files loaded through GdkPixbuf, this project's loader module against
// Debian's own XPM loader, side by side in one run. GDK_PIXBUF_MODULE_FILE
// names a cache that holds both (bench/pixbuf_compare.sh makes it); each
// benchmark disables the other "xpm" format, so that gdk-pixbuf's own choice
// of loader, by the data's signature, lands on the one measured.
//
//   pixbuf_loaders [benchmark flags] [--module=LOADER:PATH]... FILE...
//
//   File/<loader>     gdk_pixbuf_new_from_file of every file
//   Loader/<loader>   a GdkPixbufLoader fed each file's bytes (from memory)
//                     in 4 KiB pieces, as a program reading a stream does
//   Module/<loader>   the loader module's own load of every open file, called
//                     through the table its fill_vtable fills, as gdk-pixbuf
//                     calls it once it has chosen the loader: the work of
//                     the loader alone, without gdk-pixbuf's sniffing of the
//                     data's type (--module gives the module's file)
//
// Every file is loaded by both loaders before the timing starts; only the
// files both read are timed, so that both do the same work.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Loader {
  const char* name;
  GdkPixbufFormat* format = nullptr;
  GdkPixbufModule module{};  // filled from --module, when given
};

Loader loaders[] = {{"quillon"}, {"debian"}};

// Leaves only `chosen` of the "xpm" formats enabled.
void Choose(const Loader& chosen) {
  for (const Loader& loader : loaders) {
    gdk_pixbuf_format_set_disabled(loader.format, &loader == &chosen ? FALSE : TRUE);
  }
}

bool FindFormats() {
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* f = formats; f != nullptr; f = f->next) {
    auto* format = static_cast<GdkPixbufFormat*>(f->data);
    gchar* name = gdk_pixbuf_format_get_name(format);
    gchar* description = gdk_pixbuf_format_get_description(format);
    if (std::string(name) == "xpm") {
      const bool ours = std::string(description).find("Quillon") != std::string::npos;
      loaders[ours ? 0 : 1].format = format;
    }
    g_free(name);
    g_free(description);
  }
  g_slist_free(formats);
  return loaders[0].format != nullptr && loaders[1].format != nullptr;
}

bool LoadsFile(const std::string& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (pixbuf == nullptr) return false;
  g_object_unref(pixbuf);
  return true;
}

struct File {
  std::string path;
  std::string bytes;
};
std::vector<File> files;

void FromFile(benchmark::State& state, const Loader* loader) {
  Choose(*loader);
  for (auto _ : state) {
    for (const File& file : files) {
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.path.c_str(), nullptr);
      if (pixbuf == nullptr) state.SkipWithError(("failed: " + file.path).c_str());
      benchmark::DoNotOptimize(pixbuf);
      if (pixbuf != nullptr) g_object_unref(pixbuf);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

void FromModule(benchmark::State& state, const Loader* loader) {
  for (auto _ : state) {
    for (const File& file : files) {
      FILE* in = std::fopen(file.path.c_str(), "rb");
      GdkPixbuf* pixbuf = in != nullptr ? loader->module.load(in, nullptr) : nullptr;
      if (in != nullptr) std::fclose(in);
      if (pixbuf == nullptr) state.SkipWithError(("failed: " + file.path).c_str());
      benchmark::DoNotOptimize(pixbuf);
      if (pixbuf != nullptr) g_object_unref(pixbuf);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

// --module=LOADER:PATH: the module's table, from its own fill_vtable.
bool OpenModule(const std::string& option) {
  const std::size_t colon = option.find(':');
  if (colon == std::string::npos) return false;
  const std::string name = option.substr(0, colon);
  for (Loader& loader : loaders) {
    if (name != loader.name) continue;
    void* handle = dlopen(option.c_str() + colon + 1, RTLD_NOW | RTLD_LOCAL);
    // gdk-pixbuf's own loaders name the function after their format.
    void* fill = handle != nullptr ? dlsym(handle, "fill_vtable") : nullptr;
    if (fill == nullptr && handle != nullptr) fill = dlsym(handle, "_gdk_pixbuf__xpm_fill_vtable");
    if (fill == nullptr) return false;
    reinterpret_cast<GdkPixbufModuleFillVtableFunc>(fill)(&loader.module);
    return loader.module.load != nullptr;
  }
  return false;
}

void FromLoader(benchmark::State& state, const Loader* loader) {
  Choose(*loader);
  constexpr std::size_t kPiece = 4096;
  for (auto _ : state) {
    for (const File& file : files) {
      GdkPixbufLoader* reader = gdk_pixbuf_loader_new();
      bool ok = true;
      for (std::size_t at = 0; ok && at < file.bytes.size(); at += kPiece) {
        ok = gdk_pixbuf_loader_write(
                 reader, reinterpret_cast<const guchar*>(file.bytes.data() + at),
                 std::min(kPiece, file.bytes.size() - at), nullptr) != FALSE;
      }
      ok = gdk_pixbuf_loader_close(reader, nullptr) != FALSE && ok;
      if (!ok) state.SkipWithError(("failed: " + file.path).c_str());
      benchmark::DoNotOptimize(gdk_pixbuf_loader_get_pixbuf(reader));
      g_object_unref(reader);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!FindFormats()) {
    std::fprintf(stderr, "pixbuf_loaders: GDK_PIXBUF_MODULE_FILE must name a cache with both "
                         "XPM loaders\n");
    return 1;
  }
  int first_file = 1;
  for (; first_file < argc && std::string(argv[first_file]).rfind("--module=", 0) == 0;
       ++first_file) {
    if (!OpenModule(argv[first_file] + 9)) {
      std::fprintf(stderr, "pixbuf_loaders: cannot use %s\n", argv[first_file]);
      return 1;
    }
  }
  int refused = 0;
  for (int i = first_file; i < argc; ++i) {
    bool both = true;
    for (const Loader& loader : loaders) {
      Choose(loader);
      both = both && LoadsFile(argv[i]);
    }
    if (!both) {
      ++refused;
      continue;
    }
    std::ifstream in(argv[i], std::ios::binary);
    files.push_back({argv[i], {std::istreambuf_iterator<char>(in), {}}});
  }
  std::fprintf(stderr, "pixbuf_loaders: %zu files both loaders read (%d left out)\n", files.size(),
               refused);
  if (files.empty()) return 1;
  const struct {
    const char* name;
    void (*run)(benchmark::State&, const Loader*);
  } ways[] = {{"File", FromFile}, {"Loader", FromLoader}, {"Module", FromModule}};
  for (const auto& way : ways) {
    for (const Loader& loader : loaders) {
      if (way.run == FromModule && loader.module.load == nullptr) continue;
      benchmark::RegisterBenchmark((std::string(way.name) + "/" + loader.name).c_str(), way.run,
                                   &loader)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
