// Load speed in MB/s of XPM text, through the memory stream and through the
// file stream, for the shapes the loader meets: large palette images with one-
// and two-character codes, a small icon with "None", and the byte-coded form
// of a 24-bit image. The inputs are generated here once per process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "host/bitmap.h"
#include "host/file_stream.h"
#include "host/memory_stream.h"
#include "host/row_io.h"
#include "host/wide_name.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;

// The writer's alphabet; byte-coded byte k is spelled kAlphabet[k / 64]
// kAlphabet[k % 64], and the same pairs serve as two-character palette codes.
constexpr char kAlphabet[] = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

struct Input {
  const char* name;
  std::int32_t bits_per_pixel;
  std::int32_t width;
  std::int32_t height;
  std::string text;
};

// A fixed pseudo-random sequence, so that pixels do not repeat in runs.
class Sequence {
 public:
  std::uint32_t Next(std::uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }

 private:
  std::uint32_t state_ = 2463534242u;
};

std::string Code(std::uint32_t k, int chars) {
  if (chars == 1) return {kAlphabet[k]};
  return {kAlphabet[k / 64], kAlphabet[k % 64]};
}

std::string Header(std::int32_t width, std::int32_t height, std::uint32_t colors, int chars) {
  return "/* XPM */\nstatic char *bench[] = {\n\"" + std::to_string(width) + " " +
         std::to_string(height) + " " + std::to_string(colors) + " " + std::to_string(chars) +
         "\",\n";
}

std::string ColorLine(const std::string& code, std::uint32_t k) {
  char color[16];
  std::snprintf(color, sizeof color, "#%02X%02X%02X", (k * 37) & 0xFF, (k * 91) & 0xFF,
                (k * 151) & 0xFF);
  return "\"" + code + " c " + color + "\",\n";
}

// A palette image of `colors` colors, `chars` characters a code; with `none`
// the first color is "None".
Input PaletteImage(const char* name, std::int32_t width, std::int32_t height, std::uint32_t colors,
                   int chars, bool none) {
  Input input{name, 8, width, height, Header(width, height, colors, chars)};
  std::vector<std::string> codes;
  for (std::uint32_t k = 0; k < colors; ++k) {
    codes.push_back(Code(k, chars));
    input.text +=
        none && k == 0 ? "\"" + codes.back() + " c None\",\n" : ColorLine(codes.back(), k);
  }
  Sequence sequence;
  input.text.reserve(input.text.size() +
                     static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 2 + 4));
  for (std::int32_t y = 0; y < height; ++y) {
    input.text += '"';
    for (std::int32_t x = 0; x < width; ++x) input.text += codes[sequence.Next(colors)];
    input.text += y + 1 < height ? "\",\n" : "\"\n};\n";
  }
  return input;
}

// The byte-coded form of a 24-bit image: 256 color lines, three codes a pixel.
Input ByteCodedImage(const char* name, std::int32_t width, std::int32_t height) {
  Input input{name, 24, width, height, Header(width, height, 16777215u, 2)};
  for (std::uint32_t k = 0; k < 256; ++k) input.text += ColorLine(Code(k, 2), k);
  Sequence sequence;
  input.text.reserve(input.text.size() +
                     static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 6 + 4));
  for (std::int32_t y = 0; y < height; ++y) {
    input.text += '"';
    for (std::int32_t x = 0; x < width * 3; ++x) input.text += Code(sequence.Next(256), 2);
    input.text += y + 1 < height ? "\",\n" : "\"\n};\n";
  }
  return input;
}

const std::vector<Input>& Inputs() {
  static const std::vector<Input> inputs = [] {
    std::vector<Input> all;
    all.push_back(PaletteImage("2048x2048_256colors_2cpp", 2048, 2048, 256, 2, false));
    all.push_back(PaletteImage("2048x2048_64colors_1cpp", 2048, 2048, 64, 1, false));
    all.push_back(PaletteImage("48x48_icon_None", 48, 48, 16, 1, true));
    all.push_back(ByteCodedImage("1024x1024_bytecoded_24bit", 1024, 1024));
    return all;
  }();
  return inputs;
}

// One load as a host runs it: a bitmap prepared for the image, rows stored.
bool LoadOnce(const Input& input, const KernelCodecsRedirects& redirects, const wchar_t* name,
              Bitmap& bitmap) {
  FILEINFO info;
  LOADDISPATCH request;
  request.pszFile = name;
  request.pRedirects = &redirects;
  request.pBitmap = &bitmap;
  request.pFileInfo = &info;
  request.pfnCallback = Quillon::Host::StoreRow;
  Codec codec;
  return codec.fltLoad(&request) == 1 && input.width == bitmap.Width;
}

void Report(benchmark::State& state, const Input& input) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.text.size()));
  state.SetLabel(input.name);
}

void BM_LoadMemory(benchmark::State& state) {
  const Input& input = Inputs()[static_cast<std::size_t>(state.range(0))];
  Quillon::Host::MemoryFile file;
  file.bytes.assign(input.text.begin(), input.text.end());
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(&file);
  Bitmap bitmap;
  if (!bitmap.Allocate(input.bits_per_pixel, input.width, input.height)) {
    state.SkipWithError("bitmap");
    return;
  }
  for (auto _ : state) {
    if (!LoadOnce(input, redirects, L"bench.xpm", bitmap)) {
      state.SkipWithError("load failed");
      return;
    }
  }
  Report(state, input);
}

void BM_LoadFile(benchmark::State& state) {
  const Input& input = Inputs()[static_cast<std::size_t>(state.range(0))];
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("xpm_load_bench_" + std::to_string(::getpid()) + "_" + input.name + ".xpm");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(input.text.data(), static_cast<std::streamsize>(input.text.size()));
  }
  const std::wstring name = Quillon::Host::WideName(path.string());
  const KernelCodecsRedirects redirects = Quillon::Host::FileRedirects();
  Bitmap bitmap;
  if (!bitmap.Allocate(input.bits_per_pixel, input.width, input.height)) {
    state.SkipWithError("bitmap");
    return;
  }
  for (auto _ : state) {
    if (!LoadOnce(input, redirects, name.c_str(), bitmap)) {
      state.SkipWithError("load failed");
      break;
    }
  }
  std::filesystem::remove(path);
  Report(state, input);
}

BENCHMARK(BM_LoadMemory)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
