// SPDX-License-Identifier: MIT
// A host built against version 1.0's header, which declared Codec with no
// field but its virtual table and constructed it inline: such a binary must
// go on working with today's shared module. The class is declared here as
// that header did (this file does not include today's codec.h), so the
// program refers to the module's 1.0 symbols.
#include <gtest/gtest.h>

#include <cstdint>

#include "quillon-xpm/codec/export.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/quillon_kernel.h"
#include "quillon-xpm/host/row_io.h"

namespace Quillon::Kernel::Codecs {

class QUILLON_XPM_API Codec final : public Interfaces::DefaultCodec {
 public:
  Codec() = default;
  std::int32_t fltInfo(DispatchRecord* pDispatch) override;
  std::int32_t fltLoad(DispatchRecord* pDispatch) override;
  std::int32_t fltSave(DispatchRecord* pDispatch) override;
};

}  // namespace Quillon::Kernel::Codecs

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Host::MemoryFile;
using Quillon::Kernel::RgbQuad;

TEST(Codec10HostTest, SavesAndLoadsThroughTheModule) {
  static_assert(sizeof(Codec) == sizeof(void*));
  Codec codec;

  Bitmap source;
  ASSERT_TRUE(source.Allocate(8, 2, 1));
  const RgbQuad palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  ASSERT_TRUE(source.SetPalette(palette));
  source.Row(0)[0] = 1;
  MemoryFile file;
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(&file);
  SAVEDISPATCH save = Quillon::Host::MakeSaveRecord(L"pic.xpm", &redirects, &source);
  ASSERT_EQ(codec.fltSave(&save), ToInt(ResultCode::Success));

  FILEINFO info;
  KernelStream* stream = Quillon::Host::OpenMemoryReader(file.bytes);
  ASSERT_NE(stream, nullptr);
  INFODISPATCH info_record = Quillon::Host::MakeInfoRecord(&info, stream, &redirects);
  EXPECT_EQ(codec.fltInfo(&info_record), ToInt(ResultCode::Success));
  (void)redirects.Close(stream);
  EXPECT_EQ(info.BitsPerPixel, 8);

  Bitmap loaded;
  ASSERT_TRUE(loaded.Allocate(8, 2, 1));
  LOADDISPATCH load = Quillon::Host::MakeLoadRecord(L"pic.xpm", &redirects, &loaded, &info);
  ASSERT_EQ(codec.fltLoad(&load), ToInt(ResultCode::Success));
  EXPECT_EQ(loaded.Row(0)[0], 1);
  EXPECT_EQ(loaded.Row(0)[1], 0);
  ASSERT_EQ(loaded.Palette().size(), 2u);
  EXPECT_EQ(loaded.Palette()[1].rgbRed, 255);
  EXPECT_EQ(codec.fltLoad(&info_record), ToInt(ResultCode::ErrorFileFormat));
}

}  // namespace
