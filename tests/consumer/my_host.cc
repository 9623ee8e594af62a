// SPDX-License-Identifier: MIT
// A host of its own, compiled against the installed headers and linked with
// the installed libraries only: it serves a small XPM image from memory,
// asks the codec about it, loads it and checks what arrived.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <quillon-xpm/codec/codec.h>
#include <quillon-xpm/codec/result_code.h>

namespace Quillon::Kernel::Codecs {

// This host's stream: bytes in memory and a read position.
struct KernelStream {
  // A view, not a copy: the bytes must outlive the stream. Here they are the literal behind
  // kImage, which lasts for the whole run.
  std::string_view data;
  std::size_t position = 0;
};

}  // namespace Quillon::Kernel::Codecs

namespace {

using namespace Quillon::Kernel::Codecs;

// The values line reads 3 wide, 2 high, 2 colors, 1 character a pixel, so each row string holds
// three characters. KeepRow and the final check depend on these numbers.
constexpr std::string_view kImage = R"(/* XPM */
static char *pic[] = {
"3 2 2 1",
"a c #000000",
"b c white",
"aba",
"bab"
};
)";

// Ignores the name and hands back the stream found in the context, rewound, so a load starts at
// the first byte wherever the information request left the position. Nothing is allocated, and two
// opens would share one position.
KernelStream* Open(void* context, const wchar_t*, FileMode, FileAccess, FileShare) {
  auto* stream = static_cast<KernelStream*>(context);
  stream->position = 0;
  return stream;
}

// Near the end of the data the count returned is smaller than the one asked for, and at the end it
// is 0.
std::uint32_t Read(KernelStream* stream, std::uint8_t* buffer, std::uint32_t count) {
  std::uint32_t delivered = 0;
  while (delivered < count && stream->position < stream->data.size()) {
    buffer[delivered++] = static_cast<std::uint8_t>(stream->data[stream->position++]);
  }
  return delivered;
}

std::uint32_t Write(KernelStream*, const char*, std::uint32_t) { return 0; }

std::int64_t Seek(KernelStream* stream, std::int64_t offset, SeekOrigin origin) {
  const auto size = static_cast<std::int64_t>(stream->data.size());
  const std::int64_t target = (origin == SeekOrigin::End ? size : 0) + offset;
  // Clamping keeps the position within 0 to size, the range Read's bound relies on.
  stream->position = static_cast<std::size_t>(target < 0 ? 0 : target > size ? size : target);
  return target;
}

// Nothing to release: the stream is a local of main and can be opened again.
bool Close(KernelStream*) { return true; }

class Image final : public Quillon::Kernel::BitmapHandle {
 public:
  std::string rows;
  std::int32_t palette_entries = 0;
  std::uint8_t second_red = 0;

 protected:
  std::int32_t ReplacePalette(const Quillon::Kernel::RgbQuad* palette,
                              std::int32_t count) override {
    palette_entries = count;
    // The second entry exists only when count is above 1.
    if (count > 1) second_red = palette[1].rgbRed;
    return 1;
  }
};

std::int32_t KeepRow(FILEINFO*, Quillon::Kernel::BitmapHandle* bitmap, std::uint8_t* row,
                     std::uint32_t, std::int32_t, std::int32_t, void*) {
  // Three bytes are one row of kImage: 3 pixels at 8 bits. The cast holds because main passes no
  // bitmap but an Image.
  static_cast<Image*>(bitmap)->rows.append(reinterpret_cast<const char*>(row), 3);
  return 1;
}

}  // namespace

int main() {
  KernelStream stream{kImage};
  KernelCodecsRedirects redirects;
  // Open casts this back to KernelStream*, so it must point to one.
  redirects.pContext = &stream;
  redirects.Open = Open;
  redirects.Read = Read;
  redirects.Write = Write;
  redirects.Seek = Seek;
  redirects.Close = Close;
  Codec codec;

  FILEINFO info;
  INFODISPATCH info_record;
  info_record.pInfo = &info;
  info_record.fd = &stream;
  info_record.pRedirects = &redirects;
  const std::int32_t info_result = codec.fltInfo(&info_record);

  Image image;
  LOADDISPATCH load_record;
  load_record.pszFile = L"pic.xpm";
  load_record.pRedirects = &redirects;
  load_record.pBitmap = &image;
  load_record.pFileInfo = &info;
  load_record.pfnCallback = KeepRow;
  const std::int32_t load_result = codec.fltLoad(&load_record);
  // The codec tells the records apart with dynamic_cast: the information
  // record is no load record.
  const std::int32_t wrong_record = codec.fltLoad(&info_record);

  // With a as index 0 and b as 1, "aba" and "bab" give 0 1 0 and 1 0 1; white makes the second red
  // 255. The explicit length 6 is needed because the expected string starts with a zero byte.
  const bool ok = wrong_record == ToInt(ResultCode::ErrorFileFormat) &&
                  info_result == ToInt(ResultCode::Success) && info.Format == FormatXpm &&
                  info.Width == 3 && info.Height == 2 && info.BitsPerPixel == 8 &&
                  load_result == ToInt(ResultCode::Success) && image.palette_entries == 2 &&
                  image.second_red == 255 && image.rows == std::string("\0\1\0\1\0\1", 6);
  std::printf(
      "my_host: info %d (%d x %d, %d bits), load %d (%s), load of the information record %d: %s\n",
      info_result, info.Width, info.Height, info.BitsPerPixel, load_result,
      std::string(ResultCodeName(load_result)).c_str(), wrong_record, ok ? "ok" : "unexpected");
  return ok ? 0 : 1;
}
