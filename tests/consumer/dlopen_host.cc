// SPDX-License-Identifier: MIT
// A host that is not linked against the codec: it loads the shared module at
// run time, checks its version, and reaches the codec through the module's
// entry points and the host contract's DefaultCodec interface.
//   dlopen_host MODULE FILE.xpm...
// MODULE is taken as dlopen takes it: a path when it holds a slash
// (./libquillon-xpm.so.1, /usr/lib/.../libquillon-xpm.so.1), else a name the
// dynamic loader looks for where it finds libraries (libquillon-xpm.so.1).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "samples_report.h"
#include <quillon-xpm/codec/module.h>
#include <quillon-xpm/codec/version.h>

namespace {

struct CloseModule {
  void operator()(void* handle) const { dlclose(handle); }
};

template <typename Function>
Function Find(void* module, const char* name) {
  return reinterpret_cast<Function>(dlsym(module, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dlopen_host MODULE FILE.xpm...\n");
    return 2;
  }
  // dlopen would wait forever on a FIFO: only a regular file (or a link to
  // one) is a module. A name is the loader's to find.
  const bool path = std::strchr(argv[1], '/') != nullptr;
  std::error_code error;
  const std::filesystem::file_status file =
      path ? std::filesystem::status(argv[1], error) : std::filesystem::file_status();
  if (path && (error || !std::filesystem::is_regular_file(file))) {
    std::fprintf(stderr, "dlopen_host: %s: %s\n", argv[1],
                 error ? error.message().c_str() : "not a regular file");
    return 1;
  }
  const std::unique_ptr<void, CloseModule> module(dlopen(argv[1], RTLD_NOW | RTLD_LOCAL));
  if (module == nullptr) {
    std::fprintf(stderr, "dlopen_host: %s\n", dlerror());
    return 1;
  }
  const auto version = Find<QuillonXpmVersionFn>(module.get(), "QuillonXpmVersion");
  const auto create = Find<QuillonXpmCreateCodecFn>(module.get(), "QuillonXpmCreateCodec");
  const auto destroy = Find<QuillonXpmDestroyCodecFn>(module.get(), "QuillonXpmDestroyCodec");
  if (version == nullptr || create == nullptr || destroy == nullptr) {
    std::fprintf(stderr, "dlopen_host: %s: not the XPM codec module\n", argv[1]);
    return 1;
  }
  if (version() / 10000 != QUILLON_XPM_VERSION_MAJOR) {
    std::fprintf(stderr, "dlopen_host: %s: version %u, this host needs %d.x\n", argv[1],
                 static_cast<unsigned>(version()), QUILLON_XPM_VERSION_MAJOR);
    return 1;
  }

  const auto destroy_codec = [destroy](Quillon::Kernel::Codecs::Interfaces::DefaultCodec* codec) {
    destroy(codec);
  };
  const std::unique_ptr<Quillon::Kernel::Codecs::Interfaces::DefaultCodec, decltype(destroy_codec)>
      codec(create(), destroy_codec);
  if (codec == nullptr) {
    std::fprintf(stderr, "dlopen_host: out of memory\n");
    return 1;
  }
  return Quillon::Consumer::ReportSamples(*codec, argc - 2, argv + 2);
}
