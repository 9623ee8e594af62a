// SPDX-License-Identifier: MIT
#include "samples_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include <quillon-xpm/codec/result_code.h>
#include <quillon-xpm/host/bitmap.h>
#include <quillon-xpm/host/file_stream.h>
#include <quillon-xpm/host/memory_stream.h>
#include <quillon-xpm/host/row_io.h>
#include <quillon-xpm/host/stream.h>
#include <quillon-xpm/host/wide_name.h>

namespace Quillon::Consumer {
namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;

// FNV-1a, 64 bits: enough to tell two loads or two saves apart.
class Hash {
 public:
  void Add(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      value_ = (value_ ^ bytes[i]) * 0x100000001b3u;
    }
  }
  [[nodiscard]] std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
    return text;
  }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325u;
};

// The most a bitmap may take here, as in xpmconv.
constexpr std::size_t kMaxBitmapBytes = std::size_t{1} << 30;

// Whether the file at `path` can hold the pixel codes `info` implies: at
// least one character a pixel, or two a byte of a pixel in the byte-coded
// form. A host checks this before it allocates the bitmap, so that a file of
// a few bytes that declares a huge image costs a few bytes, not the bitmap.
bool FileCanFill(const std::string& path, const FILEINFO& info) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  const std::uint64_t per_pixel =
      info.BitsPerPixel == 8 ? 1 : 2 * Quillon::Host::BytesPerPixel(info.BitsPerPixel);
  const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(info.Width, 0)) *
                               static_cast<std::uint64_t>(std::max(info.Height, 0));
  return pixels * per_pixel <= static_cast<std::uint64_t>(status.st_size);
}

bool Report(Interfaces::DefaultCodec& codec, const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const KernelCodecsRedirects files = Quillon::Host::FileRedirects();

  FILEINFO info;
  const Quillon::Host::StreamPtr stream(Quillon::Host::OpenFileForReading(path));
  INFODISPATCH info_record = Quillon::Host::MakeInfoRecord(&info, stream.get(), &files);
  const std::int32_t info_result = codec.fltInfo(&info_record);
  std::printf("%s: info %d %dx%d %d bits SizeMem %d", name.c_str(), info_result, info.Width,
              info.Height, info.BitsPerPixel, info.SizeMem);

  // A load request's type is tested with dynamic_cast inside the codec: any
  // other record, here the information record, is refused with -9.
  const std::int32_t wrong_record = codec.fltLoad(&info_record);
  std::printf("; load of the information record %d", wrong_record);

  Bitmap bitmap;
  if (info_result != ToInt(ResultCode::Success)) {
    std::printf("\n");
    return false;
  }
  if (!Bitmap::Fits(info.BitsPerPixel, info.Width, info.Height, kMaxBitmapBytes) ||
      !FileCanFill(path, info)) {
    std::printf("; refused: no bitmap for what the file can hold\n");
    return false;
  }
  if (!bitmap.Allocate(info.BitsPerPixel, info.Width, info.Height, kMaxBitmapBytes)) {
    std::printf("; out of memory\n");
    return false;
  }
  const std::wstring wide = Quillon::Host::WideName(path);
  LOADDISPATCH load = Quillon::Host::MakeLoadRecord(wide.c_str(), &files, &bitmap, &info);
  const std::int32_t load_result = codec.fltLoad(&load);
  Hash rows;
  for (std::int32_t y = 0; y < info.Height; ++y) rows.Add(bitmap.Row(y), bitmap.RowBytes());
  Hash palette;
  for (const Quillon::Kernel::RgbQuad& entry : bitmap.Palette()) {
    const std::uint8_t bytes[3] = {entry.rgbRed, entry.rgbGreen, entry.rgbBlue};
    palette.Add(bytes, 3);
  }
  std::printf("; load %d rows %s palette %zu %s", load_result, rows.Hex().c_str(),
              bitmap.Palette().size(), palette.Hex().c_str());
  // A failed load leaves nothing worth saving.
  if (load_result != ToInt(ResultCode::Success)) {
    std::printf("\n");
    return false;
  }

  Quillon::Host::MemoryFile saved;
  const KernelCodecsRedirects memory = Quillon::Host::MemoryRedirects(&saved);
  const std::wstring out = Quillon::Host::WideName("saved.xpm");
  SAVEDISPATCH save = Quillon::Host::MakeSaveRecord(out.c_str(), &memory, &bitmap);
  const std::int32_t save_result = codec.fltSave(&save);
  Hash text;
  text.Add(saved.bytes.data(), saved.bytes.size());
  std::printf("; save %d %zu bytes %s\n", save_result, saved.bytes.size(), text.Hex().c_str());

  return wrong_record == ToInt(ResultCode::ErrorFileFormat) &&
         load_result == ToInt(ResultCode::Success) && save_result == ToInt(ResultCode::Success);
}

}  // namespace

int ReportSamples(Interfaces::DefaultCodec& codec, int count, char** files) {
  bool ok = count > 0;
  for (int i = 0; i < count; ++i) ok = Report(codec, files[i]) && ok;
  return ok ? 0 : 1;
}

}  // namespace Quillon::Consumer
