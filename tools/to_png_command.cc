// SPDX-License-Identifier: MIT
// to-png: the information request, a bitmap of the size and depth it
// reports, the load into it, and the bitmap written as a PNG file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/input_file.h"
#include "quillon-xpm/host/row_io.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/output_file.h"
#include "tools/png_bitmap.h"
#include "tools/png_io.h"
#include "tools/requests.h"

namespace Quillon::Tools {
namespace {

// unique_ptr calls this only for a non-null stream. It drops fclose's result, so it serves the
// early returns, while the success path closes the stream itself.
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

// Commit is reached only after the encoding and the close have both succeeded; each failure before
// it returns through Fail.
int WritePngFile(const std::string& path, const Quillon::Host::InputFile& input,
                 const PngImage& png) {
  OutputFile output;
  std::string error;
  if (!output.Open(path, &input, error)) return Fail(path, error);
  // The stream gets its own descriptor, so fclose ends the duplicate and leaves output's
  // descriptor open for Commit.
  const int fd = ::fcntl(output.fd(), F_DUPFD_CLOEXEC, 0);
  FilePtr file(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
  if (file == nullptr) {
    // Saved first because close may overwrite errno. A failed fdopen takes no ownership, so the
    // duplicate must be closed here.
    const int cause = errno;
    if (fd >= 0) ::close(fd);
    return Fail(path, std::string("cannot write: ") + std::strerror(cause));
  }
  if (!WritePng(file.get(), png, error)) return Fail(path, "cannot write: " + error);
  // Buffered bytes may reach the file only now, so a full disk can first show here. release()
  // keeps the deleter from closing the stream twice.
  if (std::fclose(file.release()) != 0) {
    return Fail(path, std::string("cannot write: ") + std::strerror(errno));
  }
  if (!output.Commit(error)) return Fail(path, error);
  return kExitOk;
}

}  // namespace

int ToPngFile(const Arguments& args, const std::string& in, const std::string& out) {
  Quillon::Host::InputFile input;
  std::string error;
  if (!input.Open(in, error)) return Fail(in, error);
  Codec codec;
  InfoAnswer answer = AskInfo(codec, input);
  if (answer.result != 1) return Fail(in, InfoFailure(input, answer.result));
  // A reference, so whatever Load changes in info is also what LoadFailure receives through
  // answer.info.
  FILEINFO& info = answer.info;
  const std::string refused = LoadRefusal(input, info);
  if (!refused.empty()) return Fail(in, refused);
  // LoadRefusal has checked the geometry: only memory can be short here.
  Quillon::Host::Bitmap bitmap;
  if (!bitmap.Allocate(info.BitsPerPixel, info.Width, info.Height, kMaxBitmapBytes)) {
    return Fail(in, "cannot load: out of memory");
  }
  const LoadAnswer loaded = Load(codec, in, input, bitmap, info, Quillon::Host::StoreRow, nullptr);
  if (loaded.result != 1) return Fail(in, LoadFailure(input, loaded, answer.info));
  // Pixels of 8 bits are palette indices, which mean no color without a palette.
  if (bitmap.BitsPerPixel == 8 && bitmap.Palette().empty()) {
    return Fail(in, "cannot convert: loaded without a palette");
  }
  return WritePngFile(out, input, PngFromBitmap(bitmap, args.transparent));
}

}  // namespace Quillon::Tools
