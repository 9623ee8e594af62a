// SPDX-License-Identifier: MIT
// Quality of from-png's color reduction beside ImageMagick's: photo-like
// images drawn by ImageMagick (`convert -seed S -size 160x120
// plasma:fractal`), reduced to N colors by `xpmconv from-png --colors N` and
// by `convert +dither -colors N`, each against the original by PSNR (peak
// signal to noise ratio over the red, green and blue samples). The saved XPM
// file comes back through `xpmconv to-png`, which writes its palette colors
// as they are.
//
//   quantize_psnr [--quick] [XPMCONV]
//
// Prints a Markdown table; exits 1 when a reduction is more than 1 dB below
// ImageMagick's or holds more than N colors, 2 when a tool fails. --quick
// runs two images and two color counts (the test suite runs it so).
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#ifndef XPMCONV_PATH
#define XPMCONV_PATH "xpmconv"
#endif

namespace {

struct Image {
  long width = 0;
  long height = 0;
  std::vector<unsigned char> samples;  // red, green, blue a pixel
};

// A binary PPM with 8-bit samples, as `convert X ppm:Y` writes it.
std::optional<Image> ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Image image;
  long maxval = 0;
  if (!(in >> magic >> image.width >> image.height >> maxval) || magic != "P6" || maxval != 255 ||
      image.width < 1 || image.height < 1) {
    return std::nullopt;
  }
  in.get();  // the one blank before the samples
  image.samples.resize(static_cast<std::size_t>(image.width * image.height * 3));
  in.read(reinterpret_cast<char*>(image.samples.data()),
          static_cast<std::streamsize>(image.samples.size()));
  if (!in) return std::nullopt;
  return image;
}

std::optional<double> Psnr(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) return std::nullopt;
  double sum = 0;
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    const double d = static_cast<double>(a.samples[i]) - static_cast<double>(b.samples[i]);
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.samples.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

bool Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// The colors count of a saved XPM file's values line.
long XpmColors(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    long width = 0;
    long height = 0;
    long colors = 0;
    if (std::sscanf(line.c_str(), "\"%ld %ld %ld", &width, &height, &colors) == 3) return colors;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string xpmconv = XPMCONV_PATH;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      quick = true;
    } else {
      xpmconv = arg;
    }
  }
  char scratch[] = "/tmp/quantize_psnr.XXXXXX";
  if (::mkdtemp(scratch) == nullptr) return 2;
  const std::string dir = scratch;
  const std::vector<int> seeds = quick ? std::vector<int>{3, 7} : std::vector<int>{1, 3, 7, 11, 19};
  const std::vector<int> counts = quick ? std::vector<int>{256, 16} : std::vector<int>{256, 64, 16};

  std::printf("| image | colors | xpmconv --colors | ImageMagick +dither -colors | difference |\n");
  std::printf("|---|---|---|---|---|\n");
  int status = 0;
  for (const int seed : seeds) {
    const std::string original = dir + "/plasma" + std::to_string(seed);
    if (!Run("convert -seed " + std::to_string(seed) + " -size 160x120 plasma:fractal '" +
             original + ".png' && convert '" + original + ".png' -depth 8 'ppm:" + original + ".ppm'")) {
      std::fprintf(stderr, "quantize_psnr: ImageMagick's convert failed\n");
      status = 2;
      break;
    }
    const std::optional<Image> source = ReadPpm(original + ".ppm");
    for (const int n : counts) {
      const std::string ours = dir + "/ours";
      const std::string theirs = dir + "/theirs.ppm";
      const std::string colors = std::to_string(n);
      const bool made =
          source && Run("'" + xpmconv + "' from-png --colors " + colors + " '" + original +
                        ".png' '" + ours + ".xpm'") &&
          Run("'" + xpmconv + "' to-png '" + ours + ".xpm' '" + ours + ".png'") &&
          Run("convert '" + ours + ".png' -depth 8 'ppm:" + ours + ".ppm'") &&
          Run("convert '" + original + ".png' +dither -colors " + colors + " -depth 8 'ppm:" + theirs + "'");
      const std::optional<Image> reduced = made ? ReadPpm(ours + ".ppm") : std::nullopt;
      const std::optional<Image> peer = made ? ReadPpm(theirs) : std::nullopt;
      const double our_psnr = reduced ? Psnr(*source, *reduced).value_or(-1) : -1;
      const double peer_psnr = peer ? Psnr(*source, *peer).value_or(-1) : -1;
      if (our_psnr < 0 || peer_psnr < 0) {
        std::fprintf(stderr, "quantize_psnr: seed %d, %d colors: a tool failed\n", seed, n);
        status = 2;
        continue;
      }
      const long held = XpmColors(ours + ".xpm");
      std::printf("| plasma seed %d | %d | %.2f dB (%ld colors) | %.2f dB | %+.2f dB |\n", seed, n,
                  our_psnr, held, peer_psnr, our_psnr - peer_psnr);
      if ((our_psnr < peer_psnr - 1.0 || held > n || held < 1) && status == 0) status = 1;
    }
  }
  std::filesystem::remove_all(dir);
  return status;
}
