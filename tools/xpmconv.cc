// xpmconv: the example host. It embeds the XPM codec the way any host does:
// files are opened through the reference host's streams, the Codec answers
// the information request on an open stream, loads into a reference bitmap
// through the row callback, and saves a bitmap through the save delegates.
// PNG files are read and written with libpng.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codec/codec.h"
#include "codec/result_code.h"
#include "host/bitmap.h"
#include "host/file_stream.h"
#include "host/pixel_layout.h"
#include "host/row_io.h"
#include "host/stream.h"
#include "host/wide_name.h"
#include "tools/atomic_output.h"
#include "tools/png_io.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Host::Rgba;
using Quillon::Host::WideName;
using Quillon::Kernel::RgbQuad;
using Quillon::Tools::AtomicOutput;
using Quillon::Tools::PngImage;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The largest bitmap this tool allocates.
constexpr std::size_t kMaxBitmapBytes = std::size_t{1} << 30;

constexpr const char* kUsage =
    R"(usage: xpmconv COMMAND ARGUMENTS

  info [--json] FILE...     width x height, bits per pixel and SizeMem of each file
  to-png IN.xpm OUT.png     load an XPM file and write it as PNG
  from-png [--depth 8|16|24|32] IN.png OUT.xpm
                            read a PNG file and save it as XPM
  check FILE...             load each file completely; FILE: ok, or its error
  dump FILE                 what the codec delivers, as one JSON object
  --help, --version

from-png picks 8 bits for an indexed PNG (its palette and indices kept) or one
of at most 256 colors, 32 bits when some pixel is not opaque, else 24 bits;
16 bits keep colors in 5-6-5 precision. Output files are written whole or not
at all. Exit status: 0 done, 1 a file failed, 2 usage error.
)";

// --- Messages ---------------------------------------------------------------

std::string CodeText(std::int32_t code) {
  const std::string_view name = ResultCodeName(code);
  return (name.empty() ? std::string("HostCode") : std::string(name)) + " (" +
         std::to_string(code) + ")";
}

int Fail(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "xpmconv: %s: %s\n", file.c_str(), what.c_str());
  return kExitFailed;
}

int FailCode(const std::string& file, const std::string& what, std::int32_t code) {
  return Fail(file, what + ": " + CodeText(code));
}

int UsageError(const std::string& what) {
  std::fprintf(stderr, "xpmconv: %s (see xpmconv --help)\n", what.c_str());
  return kExitUsage;
}

std::string Json(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Json(const FILEINFO& info) {
  return "{\"Format\": " + std::to_string(info.Format) +
         ", \"Width\": " + std::to_string(info.Width) +
         ", \"Height\": " + std::to_string(info.Height) +
         ", \"BitsPerPixel\": " + std::to_string(info.BitsPerPixel) +
         ", \"Order\": " + std::to_string(info.Order) +
         ", \"ViewPerspective\": " + std::to_string(info.ViewPerspective) +
         ", \"SizeMem\": " + std::to_string(info.SizeMem) + "}";
}

// --- Requests ---------------------------------------------------------------

struct CloseStream {
  void operator()(KernelStream* stream) const { (void)Quillon::Host::StreamClose(stream); }
};
using StreamPtr = std::unique_ptr<KernelStream, CloseStream>;

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, CloseFile>;

struct InfoAnswer {
  bool opened = false;
  int open_errno = 0;
  std::int32_t result = 0;
  FILEINFO info;
};

// The information request on a stream the host opened, as a host asks before
// it prepares a bitmap. A file that cannot be opened is asked about without a
// stream, and the codec refuses it.
InfoAnswer AskInfo(Codec& codec, const std::string& path) {
  InfoAnswer answer;
  const StreamPtr stream(Quillon::Host::OpenFileForReading(path));
  answer.opened = stream != nullptr;
  answer.open_errno = errno;
  const KernelCodecsRedirects redirects = Quillon::Host::FileRedirects();
  INFODISPATCH record = Quillon::Host::MakeInfoRecord(&answer.info, stream.get(), &redirects);
  answer.result = codec.fltInfo(&record);
  return answer;
}

int FailInfo(const std::string& path, const InfoAnswer& answer) {
  if (!answer.opened) {
    return Fail(path, std::string("cannot open: ") + std::strerror(answer.open_errno));
  }
  return FailCode(path, "not an XPM file", answer.result);
}

std::int32_t Load(Codec& codec, const std::string& path, Quillon::Kernel::BitmapHandle& bitmap,
                  FILEINFO& info, FILEREADCALLBACK callback, void* user_data) {
  const std::wstring name = WideName(path);
  const KernelCodecsRedirects redirects = Quillon::Host::FileRedirects();
  LOADDISPATCH record =
      Quillon::Host::MakeLoadRecord(name.c_str(), &redirects, &bitmap, &info, callback, user_data);
  return codec.fltLoad(&record);
}

// Open of the save's redirects: opens the temporary file, while the dispatch's
// pszFile keeps naming the real output, from which the writer takes the array
// name.
struct TempTarget {
  std::wstring temp_name;
  KernelCodecsRedirects file;
};

KernelStream* OpenTemp(void* context, const wchar_t*, FileMode mode, FileAccess access,
                       FileShare share) {
  const auto* target = static_cast<const TempTarget*>(context);
  return target->file.Open(target->file.pContext, target->temp_name.c_str(), mode, access, share);
}

std::int32_t Save(Codec& codec, const std::string& path, const std::string& temp_path,
                  Bitmap& bitmap) {
  const std::wstring name = WideName(path);
  TempTarget target{WideName(temp_path), Quillon::Host::FileRedirects()};
  KernelCodecsRedirects redirects = target.file;
  redirects.pContext = &target;
  redirects.Open = OpenTemp;
  SAVEDISPATCH record = Quillon::Host::MakeSaveRecord(name.c_str(), &redirects, &bitmap);
  return codec.fltSave(&record);
}

// --- info -------------------------------------------------------------------

int Info(const std::vector<std::string>& files, bool json) {
  Codec codec;
  int status = kExitOk;
  for (const std::string& path : files) {
    const InfoAnswer answer = AskInfo(codec, path);
    if (json) {
      std::string line =
          "{\"file\": " + Json(path) + ", \"result\": " + std::to_string(answer.result);
      if (answer.result == 1) line += ", \"fileinfo\": " + Json(answer.info);
      std::printf("%s}\n", line.c_str());
    } else if (answer.result == 1) {
      std::printf("%s: %d x %d, %d bits per pixel, SizeMem %d\n", path.c_str(), answer.info.Width,
                  answer.info.Height, answer.info.BitsPerPixel, answer.info.SizeMem);
    }
    if (answer.result != 1) status = FailInfo(path, answer);
  }
  return status;
}

// --- to-png -----------------------------------------------------------------

PngImage PngFromBitmap(const Bitmap& bitmap) {
  PngImage png;
  png.width = bitmap.Width;
  png.height = bitmap.Height;
  const std::int32_t bits = bitmap.BitsPerPixel;
  png.channels = bits == 8 ? 1 : bits == 32 ? 4 : 3;
  for (const RgbQuad& c : bitmap.Palette())
    png.palette.push_back({c.rgbRed, c.rgbGreen, c.rgbBlue});
  png.pixels.reserve(static_cast<std::size_t>(png.width) * static_cast<std::size_t>(png.height) *
                     static_cast<std::size_t>(png.channels));
  for (std::int32_t y = 0; y < png.height; ++y) {
    const std::uint8_t* row = bitmap.Row(bitmap.ViewPerspective == 1 ? y : png.height - 1 - y);
    if (bits == 8) {
      png.pixels.insert(png.pixels.end(), row, row + png.width);
      continue;
    }
    for (std::int32_t x = 0; x < png.width; ++x) {
      const Rgba c = Quillon::Host::ReadTrueColor(row, x, bits);
      png.pixels.insert(png.pixels.end(), {c.red, c.green, c.blue});
      if (png.channels == 4) png.pixels.push_back(c.alpha);
    }
  }
  return png;
}

int WritePngFile(const std::string& path, const PngImage& png) {
  AtomicOutput output(path);
  std::string error;
  if (!output.Create(error)) return Fail(path, "cannot create: " + error);
  FilePtr file(fdopen(output.ReleaseFd(), "wb"));
  if (file == nullptr) return Fail(path, std::string("cannot write: ") + std::strerror(errno));
  if (!Quillon::Tools::WritePng(file.get(), png, error))
    return Fail(path, "cannot write: " + error);
  if (std::fclose(file.release()) != 0) {
    return Fail(path, std::string("cannot write: ") + std::strerror(errno));
  }
  if (!output.Commit(error)) return Fail(path, "cannot rename into place: " + error);
  return kExitOk;
}

int ToPng(const std::string& in, const std::string& out) {
  Codec codec;
  InfoAnswer answer = AskInfo(codec, in);
  if (answer.result != 1) return FailInfo(in, answer);
  FILEINFO& info = answer.info;
  // Bitmap::Allocate refuses what is out of range; the message says why.
  Bitmap bitmap;
  if (!bitmap.Allocate(info.BitsPerPixel, info.Width, info.Height, kMaxBitmapBytes)) {
    return Fail(in, "cannot load: no bitmap of " + std::to_string(info.Width) + " x " +
                        std::to_string(info.Height) + " at " + std::to_string(info.BitsPerPixel) +
                        " bits per pixel (at least 1 x 1, at most 1 GiB)");
  }
  const std::int32_t result = Load(codec, in, bitmap, info, Quillon::Host::StoreRow, nullptr);
  if (result != 1) return FailCode(in, "cannot load", result);
  if (bitmap.BitsPerPixel == 8 && bitmap.Palette().empty()) {
    return Fail(in, "cannot convert: loaded without a palette");
  }
  return WritePngFile(out, PngFromBitmap(bitmap));
}

// --- from-png ---------------------------------------------------------------

Rgba PixelColor(const PngImage& png, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p =
      png.Row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(png.channels);
  if (png.channels == 1) return png.palette[*p];
  return Rgba{p[0], p[1], p[2], p[3]};
}

[[nodiscard]] std::uint32_t Packed(Rgba c) noexcept {
  return std::uint32_t{c.red} | std::uint32_t{c.green} << 8 | std::uint32_t{c.blue} << 16;
}

// The colors of an opaque RGBA image in order of appearance, with each pixel's
// index, when there are at most 256 of them.
struct Indexed {
  bool fits = true;
  std::vector<RgbQuad> palette;
  std::vector<std::uint8_t> indices;
};

Indexed IndexColors(const PngImage& png) {
  Indexed indexed;
  std::unordered_map<std::uint32_t, std::uint8_t> index_of;
  for (std::int32_t y = 0; y < png.height && indexed.fits; ++y) {
    for (std::int32_t x = 0; x < png.width; ++x) {
      const Rgba c = PixelColor(png, x, y);
      const auto [it, added] =
          index_of.try_emplace(Packed(c), static_cast<std::uint8_t>(index_of.size()));
      if (added && index_of.size() > 256) {
        indexed.fits = false;
        break;
      }
      if (added) indexed.palette.push_back(RgbQuad{c.red, c.green, c.blue, 0});
      indexed.indices.push_back(it->second);
    }
  }
  return indexed;
}

bool HasAlpha(const PngImage& png) {
  for (std::int32_t y = 0; y < png.height; ++y) {
    for (std::int32_t x = 0; x < png.width; ++x) {
      if (PixelColor(png, x, y).alpha != 255) return true;
    }
  }
  return false;
}

// Fills `bitmap` from `png` at `depth` (0: chosen from the image). False with
// the reason in `error` when the depth cannot hold the image.
bool MakeBitmap(const PngImage& png, std::int32_t depth, Bitmap& bitmap, std::string& error) {
  const bool alpha = HasAlpha(png);
  const bool indexed_png = png.channels == 1;
  Indexed indexed;
  if (!indexed_png && !alpha && (depth == 0 || depth == 8)) indexed = IndexColors(png);
  if (depth == 0) depth = alpha ? 32 : (indexed_png || indexed.fits) ? 8 : 24;
  if (alpha && depth != 32) {
    error = "has transparency, which only --depth 32 keeps";
    return false;
  }
  if (depth == 8 && !indexed_png && !indexed.fits) {
    error = "has more than 256 colors, which --depth 8 cannot hold";
    return false;
  }
  if (!bitmap.Allocate(depth, png.width, png.height, kMaxBitmapBytes)) {
    error = "no bitmap of " + std::to_string(png.width) + " x " + std::to_string(png.height) +
            " at " + std::to_string(depth) + " bits per pixel (at most 1 GiB)";
    return false;
  }
  if (depth == 8 && indexed_png) {
    for (const Rgba& c : png.palette) indexed.palette.push_back(RgbQuad{c.red, c.green, c.blue, 0});
    indexed.indices = png.pixels;
  }
  if (depth == 8) {
    if (!bitmap.SetPalette(indexed.palette)) {
      error = "palette of more than 256 entries";
      return false;
    }
    const auto width = static_cast<std::size_t>(png.width);
    for (std::int32_t y = 0; y < png.height; ++y) {
      std::memcpy(bitmap.Row(y), indexed.indices.data() + static_cast<std::size_t>(y) * width,
                  width);
    }
    return true;
  }
  for (std::int32_t y = 0; y < png.height; ++y) {
    for (std::int32_t x = 0; x < png.width; ++x) {
      Quillon::Host::WriteTrueColor(bitmap.Row(y), x, depth, PixelColor(png, x, y));
    }
  }
  return true;
}

int FromPng(std::int32_t depth, const std::string& in, const std::string& out) {
  const FilePtr file(std::fopen(in.c_str(), "rb"));
  if (file == nullptr) return Fail(in, std::string("cannot open: ") + std::strerror(errno));
  PngImage png;
  std::string error;
  if (!Quillon::Tools::ReadPng(file.get(), png, error))
    return Fail(in, "cannot read PNG: " + error);
  Bitmap bitmap;
  if (!MakeBitmap(png, depth, bitmap, error)) return Fail(in, "cannot convert: " + error);
  AtomicOutput output(out);
  if (!output.Create(error)) return Fail(out, "cannot create: " + error);
  Codec codec;
  const std::int32_t result = Save(codec, out, output.temp_path(), bitmap);
  if (result != 1) return FailCode(out, "cannot save", result);
  if (!output.Commit(error)) return Fail(out, "cannot rename into place: " + error);
  return kExitOk;
}

// --- check ------------------------------------------------------------------

std::int32_t DiscardRow(FILEINFO*, Quillon::Kernel::BitmapHandle*, std::uint8_t*, std::uint32_t,
                        std::int32_t, std::int32_t, void*) {
  return 1;
}

int Check(const std::vector<std::string>& files) {
  Codec codec;
  int status = kExitOk;
  for (const std::string& path : files) {
    Bitmap bitmap;
    FILEINFO info;
    const std::int32_t result = Load(codec, path, bitmap, info, DiscardRow, nullptr);
    std::printf("%s: %s\n", path.c_str(), result == 1 ? "ok" : CodeText(result).c_str());
    if (result != 1) status = kExitFailed;
  }
  return status;
}

// --- dump -------------------------------------------------------------------

// Keeps the palette exactly as Q_SetBitmapNewPalette handed it over.
class PaletteRecorder final : public Quillon::Kernel::BitmapHandle {
 public:
  bool received = false;
  std::vector<RgbQuad> palette;

 protected:
  std::int32_t ReplacePalette(const RgbQuad* entries, std::int32_t count) override {
    received = true;
    if (entries != nullptr && count > 0) palette.assign(entries, entries + count);
    return 1;
  }
};

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

int Dump(const std::string& path) {
  Codec codec;
  const InfoAnswer answer = AskInfo(codec, path);
  // The row length comes from the information request; without its answer
  // the rows are listed without their bytes.
  const bool geometry = answer.result == 1 && answer.info.Width > 0 && answer.info.BitsPerPixel > 0;
  Quillon::Host::RowRecorder recorder;
  if (geometry) {
    recorder.row_bytes = static_cast<std::size_t>(answer.info.Width) *
                         Quillon::Host::BytesPerPixel(answer.info.BitsPerPixel);
  }
  PaletteRecorder bitmap;
  FILEINFO info = answer.info;
  const std::int32_t result = Load(codec, path, bitmap, info, Quillon::Host::RecordRow, &recorder);

  std::printf("{\"info\": {\"result\": %d", answer.result);
  if (answer.result == 1) std::printf(", \"fileinfo\": %s", Json(answer.info).c_str());
  std::printf("},\n \"load\": {\"result\": %d, \"palette\": ", result);
  if (!bitmap.received) {
    std::printf("null");
  } else {
    std::string entries;
    for (const RgbQuad& c : bitmap.palette) {
      if (!entries.empty()) entries += ", ";
      entries += "[" + std::to_string(c.rgbRed) + ", " + std::to_string(c.rgbGreen) + ", " +
                 std::to_string(c.rgbBlue) + "]";
    }
    std::printf("[%s]", entries.c_str());
  }
  std::printf(",\n  \"rows\": [");
  for (std::size_t i = 0; i < recorder.rows.size(); ++i) {
    const Quillon::Host::RecordedRow& row = recorder.rows[i];
    std::printf("%s\n   {\"row\": %d, \"flags\": %u, \"hex\": %s}", i == 0 ? "" : ",", row.row,
                row.flags, geometry ? Json(Hex(row.bytes)).c_str() : "null");
  }
  std::printf("%s]}}\n", recorder.rows.empty() ? "" : "\n  ");

  if (result != 1) return FailCode(path, "cannot load", result);
  if (answer.result != 1) return FailInfo(path, answer);
  return kExitOk;
}

// --- Command line -----------------------------------------------------------

int Run(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
  }
  if (args.empty()) return UsageError("no command given");
  if (args[0] == "--version") {
    std::printf("xpmconv %s\n", XPMCONV_VERSION);
    return kExitOk;
  }
  const std::string& command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  bool json = false;
  std::int32_t depth = 0;
  while (!rest.empty() && rest[0].size() > 1 && rest[0][0] == '-') {
    const std::string option = rest[0];
    rest.erase(rest.begin());
    if (command == "info" && option == "--json") {
      json = true;
    } else if (command == "from-png" && option == "--depth" && !rest.empty()) {
      const std::string value = rest[0];
      rest.erase(rest.begin());
      for (const std::int32_t bits : {8, 16, 24, 32}) {
        if (value == std::to_string(bits)) depth = bits;
      }
      if (depth == 0) return UsageError("--depth takes 8, 16, 24 or 32, not '" + value + "'");
    } else {
      return UsageError("unknown option '" + option + "' for " + command);
    }
  }
  if (command == "info" || command == "check") {
    if (rest.empty()) return UsageError(command + " needs at least one FILE");
    return command == "info" ? Info(rest, json) : Check(rest);
  }
  if (command == "dump") {
    if (rest.size() != 1) return UsageError("dump takes one FILE");
    return Dump(rest[0]);
  }
  if (command == "to-png" || command == "from-png") {
    if (rest.size() != 2) return UsageError(command + " takes an input and an output file");
    return command == "to-png" ? ToPng(rest[0], rest[1]) : FromPng(depth, rest[0], rest[1]);
  }
  return UsageError("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
