// SPDX-License-Identifier: MIT
// The loads whose speed the load options promise, each measured beside what
// it is held to in the same process, round by round:
//
//   Paired/TrueColor/<file>   the codec with XpmOptionTrueColorLoad against
//                             libXpm's XpmReadFileToXpmImage, both from the
//                             file: a 1024 x 1024 ordinary XPM file of 60,000
//                             colors at 3 characters per pixel
//   Paired/Options/<file>     the codec with XpmOptionsFullColor against the
//                             codec without options, on the palette and
//                             byte-coded inputs of load_bench
//
// Every iteration is one round: both loads once, in turns (the order swapped
// every other round), each timed in the thread's CPU time. The counter
// `ratio` is the median over the rounds of the second's time over the
// first's: libXpm's over the codec's (above 1 the codec is faster), and the
// options' over none (1.03 is 3 % slower). Separate processes timed one after
// the other swing too much on a shared machine to compare; the rounds do not.
//
//   true_color_bench [--benchmark_...]
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "bench/bench_images.h"
#include "bench/host_images.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/file_stream.h"

#include <X11/xpm.h>
// X11 defines Success as a macro; nothing below means X11's.
#undef Success

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;

constexpr std::int32_t kTrueColorSide = 1024;
constexpr std::uint32_t kTrueColorColors = 60000;
constexpr std::size_t kTrueColorChars = 3;

// A generated input written to the temporary directory for the process.
class InputFile {
 public:
  InputFile(const std::string& name, const std::string& text)
      : name_(name),
        path_(std::filesystem::temp_directory_path() /
              ("xpm_true_color_bench_" + std::to_string(::getpid()) + "_" + name + ".xpm")),
        bytes_(text.begin(), text.end()) {
    std::ofstream out(path_, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] std::string path() const { return path_.string(); }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

 private:
  std::string name_;
  std::filesystem::path path_;
  std::vector<std::uint8_t> bytes_;
};

// The characters ImageMagick spells its codes with, the first of a code
// changing fastest: a true-color file as the programs that write them write
// it. (libXpm's hash of codes of the palette inputs' base-64 digits, last
// digit fastest, collides so much that its load of this image takes 30 s.)
constexpr std::string_view kWriterCodeCharacters =
    " .XoO+@#$%&*=-;:>,<1234567890qwertyuipasdfghjklzxcvbnmMNBVCZASDFGHJKLPIUYTREWQ!~^/()_`'][{}|";

// A 1024 x 1024 ordinary file of 60,000 hexadecimal colors, 3 characters a
// pixel, its pixels the palette images' gradients and blocks over all of
// them.
std::string TrueColorText() {
  using namespace Quillon::Bench;
  std::vector<ColorLine> colors = HexColors(kTrueColorColors, kTrueColorChars);
  for (std::uint32_t k = 0; k < kTrueColorColors; ++k) {
    std::string& code = colors[k].code;
    std::uint32_t n = k;
    for (char& c : code) {
      c = kWriterCodeCharacters[n % kWriterCodeCharacters.size()];
      n /= static_cast<std::uint32_t>(kWriterCodeCharacters.size());
    }
  }
  return PaletteXpmText("1024x1024_60000colors_3cpp", kTrueColorSide, kTrueColorSide,
                        kTrueColorChars, colors, [](std::int32_t x, std::int32_t y) {
                          return PaletteIndex(x, y, kTrueColorSide, kTrueColorSide,
                                              kTrueColorColors);
                        });
}

[[nodiscard]] double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One load as the codec's host makes it: a bitmap sized by fltInfo of the
// codec's options, outside the timing, then fltLoad from the file with every
// row stored.
class CodecLoad {
 public:
  CodecLoad(const InputFile& input, XpmOptions options)
      : redirects_(Quillon::Host::FileRedirects()), codec_(options) {
    FILEINFO info;
    INFODISPATCH request = Quillon::Host::MakeInfoRecord(
        &info, Quillon::Host::OpenFileForReading(input.path()), &redirects_);
    const std::int32_t answer = codec_.fltInfo(&request);
    if (request.fd != nullptr) (void)redirects_.Close(request.fd);
    if (answer == ToInt(ResultCode::Success) &&
        bitmap_.Allocate(info.BitsPerPixel, info.Width, info.Height)) {
      request_ = std::make_unique<Quillon::Bench::LoadRequest>(input.path(), redirects_, bitmap_);
    }
  }

  [[nodiscard]] bool Run() {
    return request_ && codec_.fltLoad(request_->get()) == ToInt(ResultCode::Success);
  }

 private:
  KernelCodecsRedirects redirects_;
  Codec codec_;
  Bitmap bitmap_;
  std::unique_ptr<Quillon::Bench::LoadRequest> request_;
};

[[nodiscard]] bool LibXpmLoad(const std::string& path) {
  XpmImage image;
  if (XpmReadFileToXpmImage(path.c_str(), &image, nullptr) != XpmSuccess) return false;
  benchmark::DoNotOptimize(image.data);
  XpmFreeXpmImage(&image);
  return true;
}

// Rounds of `first` and `second` (each true on success); `ratio` is the
// median of second's time over first's.
void RunRounds(benchmark::State& state, const std::function<bool()>& first,
               const std::function<bool()>& second, std::size_t bytes) {
  std::vector<double> ratios;
  double first_total = 0;
  double second_total = 0;
  for (auto _ : state) {
    double times[2] = {};
    const bool swapped = ratios.size() % 2 == 1;
    for (int turn = 0; turn < 2; ++turn) {
      const int which = swapped ? 1 - turn : turn;
      const double start = ThreadSeconds();
      if (!(which == 0 ? first() : second())) {
        state.SkipWithError("load failed");
        return;
      }
      times[which] = ThreadSeconds() - start;
    }
    first_total += times[0];
    second_total += times[1];
    ratios.push_back(times[1] / times[0]);
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["first_ms"] = 1e3 * first_total / static_cast<double>(ratios.size());
  state.counters["second_ms"] = 1e3 * second_total / static_cast<double>(ratios.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 *
                          static_cast<std::int64_t>(bytes));
}

void BM_TrueColorAgainstLibXpm(benchmark::State& state, const InputFile* input) {
  CodecLoad codec(*input, XpmOptionTrueColorLoad);
  const std::string path = input->path();
  RunRounds(
      state, [&] { return codec.Run(); }, [&] { return LibXpmLoad(path); }, input->bytes().size());
}

void BM_OptionsAgainstNone(benchmark::State& state, const InputFile* input) {
  CodecLoad plain(*input, XpmOptionsNone);
  CodecLoad full(*input, XpmOptionsFullColor);
  RunRounds(
      state, [&] { return plain.Run(); }, [&] { return full.Run(); }, input->bytes().size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  using namespace Quillon::Bench;
  const InputFile true_color("1024x1024_60000colors_3cpp", TrueColorText());
  std::vector<std::unique_ptr<InputFile>> palettes;
  for (const std::uint32_t colors : {256u, 64u}) {
    palettes.push_back(
        std::make_unique<InputFile>(LargePaletteName(colors), LargePaletteText(colors)));
  }
  palettes.push_back(std::make_unique<InputFile>(std::string(kIconName), IconText()));
  palettes.push_back(std::make_unique<InputFile>(std::string(kByteCodedName), ByteCodedText()));

  benchmark::RegisterBenchmark(("Paired/TrueColor/" + true_color.name()).c_str(),
                               BM_TrueColorAgainstLibXpm, &true_color)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(3.0);
  for (const auto& input : palettes) {
    benchmark::RegisterBenchmark(("Paired/Options/" + input->name()).c_str(), BM_OptionsAgainstNone,
                                 input.get())
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
