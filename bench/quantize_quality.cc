// SPDX-License-Identifier: MIT
// How near a reduced image is to its original, for bench/quantize_compare.sh:
//
//   quantize_quality ORIGINAL.png REDUCED.png
//
// prints one line, "PSNR SSIM COLORS": the PSNR in dB over the red, green
// and blue samples of the pixels that are opaque in the original (alpha 128
// or more), the mean SSIM of the luma of the two images, and the distinct
// opaque colors of the reduced image. Both are read with libpng's simplified
// API as RGBA. A pixel transparent in one image and not in the other counts
// as black in it, for PSNR and SSIM alike; a pixel transparent in both is
// black in both.
//
// SSIM (Wang, Bovik, Sheikh and Simoncelli, 2004) on luma Y = 0.299 R +
// 0.587 G + 0.114 B: an 11 x 11 Gaussian window of standard deviation 1.5,
// C1 = (0.01 * 255)^2 and C2 = (0.03 * 255)^2, averaged over every position
// where the window lies wholly inside the image (the whole image as one
// window when a side is shorter than 11).
//
// Exit status 2 when a file cannot be read or the sizes differ.
#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

struct Image {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<unsigned char> rgba;
};

bool ReadPng(const char* path, Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&png, path) == 0) return false;
  png.format = PNG_FORMAT_RGBA;
  image.width = png.width;
  image.height = png.height;
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) == 0) {
    png_image_free(&png);
    return false;
  }
  return true;
}

constexpr int kRadius = 5;  // an 11 x 11 window
constexpr double kSigma = 1.5;
constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
constexpr double kC2 = (0.03 * 255) * (0.03 * 255);

// Mean SSIM of two luma planes of `width` x `height`.
double Ssim(const std::vector<double>& a, const std::vector<double>& b, std::size_t width,
            std::size_t height) {
  const auto at = [width](std::size_t x, std::size_t y) { return y * width + x; };
  if (width < 2 * kRadius + 1 || height < 2 * kRadius + 1) {
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      ma += a[i];
      mb += b[i];
    }
    ma /= static_cast<double>(a.size());
    mb /= static_cast<double>(a.size());
    double va = 0, vb = 0, cov = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      va += (a[i] - ma) * (a[i] - ma);
      vb += (b[i] - mb) * (b[i] - mb);
      cov += (a[i] - ma) * (b[i] - mb);
    }
    const auto n = static_cast<double>(a.size());
    va /= n;
    vb /= n;
    cov /= n;
    return ((2 * ma * mb + kC1) * (2 * cov + kC2)) /
           ((ma * ma + mb * mb + kC1) * (va + vb + kC2));
  }
  std::array<double, 2 * kRadius + 1> weights{};
  double total = 0;
  for (int i = -kRadius; i <= kRadius; ++i) {
    weights[static_cast<std::size_t>(i + kRadius)] = std::exp(-(i * i) / (2 * kSigma * kSigma));
    total += weights[static_cast<std::size_t>(i + kRadius)];
  }
  for (double& w : weights) w /= total;
  // The five weighted means, the window being separable: rows first, then
  // columns.
  const std::size_t out_width = width - 2 * kRadius;
  const std::size_t out_height = height - 2 * kRadius;
  std::array<std::vector<double>, 5> rows;
  for (auto& r : rows) r.assign(out_width * height, 0);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < out_width; ++x) {
      std::array<double, 5> sum{};
      for (std::size_t k = 0; k < weights.size(); ++k) {
        const double va = a[at(x + k, y)];
        const double vb = b[at(x + k, y)];
        const double w = weights[k];
        sum[0] += w * va;
        sum[1] += w * vb;
        sum[2] += w * va * va;
        sum[3] += w * vb * vb;
        sum[4] += w * va * vb;
      }
      for (std::size_t s = 0; s < 5; ++s) rows[s][y * out_width + x] = sum[s];
    }
  }
  double ssim = 0;
  for (std::size_t y = 0; y < out_height; ++y) {
    for (std::size_t x = 0; x < out_width; ++x) {
      std::array<double, 5> m{};
      for (std::size_t k = 0; k < weights.size(); ++k) {
        for (std::size_t s = 0; s < 5; ++s) m[s] += weights[k] * rows[s][(y + k) * out_width + x];
      }
      const double va = m[2] - m[0] * m[0];
      const double vb = m[3] - m[1] * m[1];
      const double cov = m[4] - m[0] * m[1];
      ssim += ((2 * m[0] * m[1] + kC1) * (2 * cov + kC2)) /
              ((m[0] * m[0] + m[1] * m[1] + kC1) * (va + vb + kC2));
    }
  }
  return ssim / static_cast<double>(out_width * out_height);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quantize_quality ORIGINAL.png REDUCED.png\n");
    return 2;
  }
  Image original;
  Image reduced;
  if (!ReadPng(argv[1], original) || !ReadPng(argv[2], reduced) ||
      original.width != reduced.width || original.height != reduced.height) {
    std::fprintf(stderr, "quantize_quality: cannot read %s and %s as two PNG files of one size\n",
                 argv[1], argv[2]);
    return 2;
  }
  const std::size_t pixels = original.width * original.height;
  std::vector<double> luma_a(pixels);
  std::vector<double> luma_b(pixels);
  std::set<unsigned> colors;
  double squares = 0;
  std::size_t samples = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned char* p = &original.rgba[4 * i];
    const unsigned char* q = &reduced.rgba[4 * i];
    const bool opaque_a = p[3] >= 128;
    const bool opaque_b = q[3] >= 128;
    if (opaque_b) colors.insert(unsigned{q[0]} << 16 | unsigned{q[1]} << 8 | q[2]);
    std::array<double, 3> ca{};
    std::array<double, 3> cb{};
    for (std::size_t ch = 0; ch < 3; ++ch) {
      ca[ch] = opaque_a ? p[ch] : 0;
      cb[ch] = opaque_b ? q[ch] : 0;
    }
    if (opaque_a) {
      for (std::size_t ch = 0; ch < 3; ++ch) squares += (ca[ch] - cb[ch]) * (ca[ch] - cb[ch]);
      samples += 3;
    }
    luma_a[i] = 0.299 * ca[0] + 0.587 * ca[1] + 0.114 * ca[2];
    luma_b[i] = 0.299 * cb[0] + 0.587 * cb[1] + 0.114 * cb[2];
  }
  const double mse = samples == 0 ? 0 : squares / static_cast<double>(samples);
  const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
  std::printf("%.3f %.5f %zu\n", psnr, Ssim(luma_a, luma_b, original.width, original.height),
              colors.size());
  return 0;
}
