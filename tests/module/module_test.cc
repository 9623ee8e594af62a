// SPDX-License-Identifier: MIT
// The codec as a shared module, the way a host meets it: either linked
// against libquillon-xpm.so (the entry points called directly) or, built with
// XPM_MODULE_PATH, not linked at all and loaded with dlopen. The requests test
// their record's type with dynamic_cast on records this program made, so they
// show that the module and the host agree on the contract's types.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillon-xpm/codec/module.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/codec/version.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Interfaces::DefaultCodec;
using Quillon::Host::Bitmap;
using Quillon::Host::MemoryFile;
using Quillon::Kernel::RgbQuad;

struct EntryPoints {
  QuillonXpmVersionFn version = nullptr;
  QuillonXpmCreateCodecFn create = nullptr;
  QuillonXpmDestroyCodecFn destroy = nullptr;
  QuillonXpmKnownOptionsFn known_options = nullptr;
  QuillonXpmCreateCodecWithOptionsFn create_with_options = nullptr;
  QuillonXpmLastLoadFailureFn last_load_failure = nullptr;
};

#ifdef XPM_MODULE_PATH
struct CloseModule {
  void operator()(void* handle) const { dlclose(handle); }
};

// The module stays loaded for the whole program, as a host keeps a plug-in.
const EntryPoints& Module() {
  static const std::unique_ptr<void, CloseModule> handle(dlopen(XPM_MODULE_PATH, RTLD_NOW));
  static const EntryPoints entry_points = [] {
    EntryPoints found;
    if (handle == nullptr) {
      ADD_FAILURE() << "dlopen: " << dlerror();
      return found;
    }
    found.version = reinterpret_cast<QuillonXpmVersionFn>(dlsym(handle.get(), "QuillonXpmVersion"));
    found.create =
        reinterpret_cast<QuillonXpmCreateCodecFn>(dlsym(handle.get(), "QuillonXpmCreateCodec"));
    found.destroy =
        reinterpret_cast<QuillonXpmDestroyCodecFn>(dlsym(handle.get(), "QuillonXpmDestroyCodec"));
    found.known_options =
        reinterpret_cast<QuillonXpmKnownOptionsFn>(dlsym(handle.get(), "QuillonXpmKnownOptions"));
    found.create_with_options = reinterpret_cast<QuillonXpmCreateCodecWithOptionsFn>(
        dlsym(handle.get(), "QuillonXpmCreateCodecWithOptions"));
    found.last_load_failure = reinterpret_cast<QuillonXpmLastLoadFailureFn>(
        dlsym(handle.get(), "QuillonXpmLastLoadFailure"));
    return found;
  }();
  return entry_points;
}
#else
const EntryPoints& Module() {
  static const EntryPoints linked{QuillonXpmVersion,      QuillonXpmCreateCodec,
                                  QuillonXpmDestroyCodec, QuillonXpmKnownOptions,
                                  QuillonXpmCreateCodecWithOptions, QuillonXpmLastLoadFailure};
  return linked;
}
#endif

struct DestroyCodec {
  void operator()(DefaultCodec* codec) const { Module().destroy(codec); }
};
using CodecPtr = std::unique_ptr<DefaultCodec, DestroyCodec>;

CodecPtr MakeCodec() {
  const EntryPoints& module = Module();
  if (module.create == nullptr || module.destroy == nullptr) return nullptr;
  return CodecPtr(module.create());
}

// A 5 x 3 palette bitmap of 3 colors.
void Draw(Bitmap& bitmap) {
  ASSERT_TRUE(bitmap.Allocate(8, 5, 3));
  const RgbQuad palette[3] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}};
  ASSERT_TRUE(bitmap.SetPalette(palette));
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 5; ++x) bitmap.Row(y)[x] = static_cast<std::uint8_t>((x + y) % 3);
  }
}

TEST(ModuleTest, AnswersTheVersionItWasBuiltWith) {
  ASSERT_NE(Module().version, nullptr);
  EXPECT_EQ(Module().version(), std::uint32_t{QUILLON_XPM_VERSION});
  EXPECT_EQ(Module().version() / 10000, std::uint32_t{QUILLON_XPM_VERSION_MAJOR});
}

TEST(ModuleTest, DestroyIgnoresNull) {
  ASSERT_NE(Module().destroy, nullptr);
  Module().destroy(nullptr);
}

// Save, information and load through one codec of the module, and each
// request handed another request's record, which it must refuse with -9
// without touching it.
TEST(ModuleTest, RequestsRunAndRefuseOtherRecordTypes) {
  const CodecPtr codec = MakeCodec();
  ASSERT_NE(codec, nullptr);

  Bitmap source;
  Draw(source);
  MemoryFile file;
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(&file);
  SAVEDISPATCH save = Quillon::Host::MakeSaveRecord(L"pic.xpm", &redirects, &source);
  ASSERT_EQ(codec->fltSave(&save), ToInt(ResultCode::Success));
  ASSERT_FALSE(file.bytes.empty());

  FILEINFO info;
  KernelStream* stream = Quillon::Host::OpenMemoryReader(file.bytes);
  ASSERT_NE(stream, nullptr);
  INFODISPATCH info_record = Quillon::Host::MakeInfoRecord(&info, stream, &redirects);
  EXPECT_EQ(codec->fltInfo(&info_record), ToInt(ResultCode::Success));
  (void)redirects.Close(stream);
  EXPECT_EQ(info.Format, FormatXpm);
  EXPECT_EQ(info.Width, 5);
  EXPECT_EQ(info.Height, 3);
  EXPECT_EQ(info.BitsPerPixel, 8);

  Bitmap loaded;
  ASSERT_TRUE(loaded.Allocate(8, 5, 3));
  LOADDISPATCH load = Quillon::Host::MakeLoadRecord(L"pic.xpm", &redirects, &loaded, &info);
  ASSERT_EQ(codec->fltLoad(&load), ToInt(ResultCode::Success));
  for (std::int32_t y = 0; y < 3; ++y) {
    SCOPED_TRACE("row " + std::to_string(y));
    EXPECT_EQ(std::vector<std::uint8_t>(loaded.Row(y), loaded.Row(y) + 5),
              std::vector<std::uint8_t>(source.Row(y), source.Row(y) + 5));
  }
  ASSERT_EQ(loaded.Palette().size(), 3u);
  EXPECT_EQ(loaded.Palette()[1].rgbRed, 255);
  EXPECT_EQ(loaded.Palette()[2].rgbBlue, 255);

  const std::vector<std::uint8_t> saved = file.bytes;
  EXPECT_EQ(codec->fltLoad(&info_record), ToInt(ResultCode::ErrorFileFormat));
  EXPECT_EQ(codec->fltLoad(&save), ToInt(ResultCode::ErrorFileFormat));
  EXPECT_EQ(codec->fltInfo(&load), ToInt(ResultCode::ErrorFileFormat));
  EXPECT_EQ(codec->fltSave(&load), ToInt(ResultCode::ErrorFileFormat));
  EXPECT_EQ(file.bytes, saved);
}

// The options entry points: the known bits are this header's, a value with
// any other bit is refused, and a failed load leaves its cause for the thread.
TEST(ModuleTest, CreatesCodecsWithTheOptionsItKnows) {
  const EntryPoints& module = Module();
  ASSERT_NE(module.known_options, nullptr);
  ASSERT_NE(module.create_with_options, nullptr);
  ASSERT_NE(module.last_load_failure, nullptr);
  EXPECT_EQ(module.known_options(), XpmOptionsKnown);
  EXPECT_EQ(module.create_with_options(XpmOptionsKnown + 1u), nullptr);
  EXPECT_EQ(module.create_with_options(0x80000000u), nullptr);

  const CodecPtr codec(module.create_with_options(XpmOptionsFullColor));
  ASSERT_NE(codec, nullptr);
  INFODISPATCH wrong;
  EXPECT_EQ(codec->fltLoad(&wrong), ToInt(ResultCode::ErrorFileFormat));
  XpmLoadFailure failure;
  module.last_load_failure(&failure);
  EXPECT_EQ(failure.cause, XpmLoadFailureCause::Exception);
  module.last_load_failure(nullptr);
}

}  // namespace
