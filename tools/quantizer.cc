// SPDX-License-Identifier: MIT
#include "tools/quantizer.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace Quillon::Tools {
namespace {

// leptonica's 32-bit pixels: red in the top byte, then green and blue.
[[nodiscard]] constexpr l_uint32 Word(Rgba c) noexcept {
  return l_uint32{c.red} << 24 | l_uint32{c.green} << 16 | l_uint32{c.blue} << 8;
}

// Undoes Word; the low byte is ignored and alpha is set to opaque.
[[nodiscard]] constexpr Rgba FromWord(l_uint32 word) noexcept {
  return Rgba{static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
              static_cast<std::uint8_t>(word >> 8), 255};
}

// Unweighted; at most 3 * 255 * 255 = 195075, well within 32 bits.
[[nodiscard]] constexpr std::int32_t Distance(Rgba a, Rgba b) noexcept {
  const std::int32_t r = a.red - b.red;
  const std::int32_t g = a.green - b.green;
  const std::int32_t bl = a.blue - b.blue;
  return r * r + g * g + bl * bl;
}

constexpr int kRefinements = 2;

}  // namespace

// Owns the PIX and destroys it once. Copying is deleted because two owners would destroy the same
// image.
struct Quantizer::Image {
  PIX* pix = nullptr;
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() { pixDestroy(&pix); }
};

Quantizer::Quantizer() = default;
// Defined here, where Image is a complete type, because destroying image_ needs its destructor.
Quantizer::~Quantizer() = default;

bool Quantizer::Reserve(std::uint64_t pixels, std::int32_t width) {
  if (pixels == 0 || width < 1) return false;
  // Rounded up to whole rows: 10 pixels at width 4 give (10 + 3) / 4 = 3 rows, 12 words.
  const std::uint64_t height = (pixels + static_cast<std::uint64_t>(width) - 1) /
                               static_cast<std::uint64_t>(width);
  if (height > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
  // leptonica writes its messages on standard error; xpmconv says what
  // failed. The setting is the library's one global: set once, whatever the
  // threads of a batch.
  static std::once_flag quiet;
  std::call_once(quiet, [] { setMsgSeverity(L_SEVERITY_NONE); });
  image_ = std::make_unique<Image>();
  // At 32 bits a pixel a row is exactly `width` words with no padding, so Add can fill the image
  // as one flat array.
  image_->pix = pixCreate(width, static_cast<l_int32>(height), 32);
  if (image_->pix == nullptr) return false;
  reserved_ = pixels;
  return true;
}

void Quantizer::Add(Rgba c) noexcept {
  // Pixels beyond the reserved number are dropped, which keeps the write below inside the image.
  if (added_ == reserved_) return;
  pixGetData(image_->pix)[added_++] = Word(c);
}

bool Quantizer::Choose(std::int32_t colors) {
  if (image_ == nullptr || added_ == 0 || colors < 1 || colors > 256) return false;
  l_uint32* data = pixGetData(image_->pix);
  // The last row's remainder repeats the first pixels, so that every word
  // holds a pixel of the image.
  const std::uint64_t words = std::uint64_t{static_cast<std::uint32_t>(pixGetWpl(image_->pix))} *
                              static_cast<std::uint32_t>(pixGetHeight(image_->pix));
  // With 10 pixels in 12 words, words 10 and 11 copy words 0 and 1. With fewer than half filled,
  // later words copy earlier copies, so the pixels repeat in a cycle.
  for (std::uint64_t i = added_; i < words; ++i) data[i] = data[i - added_];
  palette_.clear();
  if (colors == 1) {
    // Only a placeholder: as the sole entry it is nearest to every pixel, so the first Refine
    // moves it to the mean of the image.
    palette_.push_back(Rgba{});
  } else {
    // No dithering, 8-bit output, the default significant bits, no subsampling and no check for
    // low color content. Only the colormap of the result is used.
    PIX* mapped = pixMedianCutQuantGeneral(image_->pix, 0, 8, colors, 0, 1, 0);
    if (mapped == nullptr) return false;
    PIXCMAP* cmap = pixGetColormap(mapped);
    // A missing colormap counts as no colors, which ends in the failure below.
    const l_int32 count = cmap != nullptr ? pixcmapGetCount(cmap) : 0;
    for (l_int32 i = 0; i < count; ++i) {
      l_int32 r = 0;
      l_int32 g = 0;
      l_int32 b = 0;
      pixcmapGetColor(cmap, i, &r, &g, &b);
      palette_.push_back(Rgba{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                              static_cast<std::uint8_t>(b), 255});
    }
    // The colormap belongs to `mapped` and goes with it, so its colors are copied out first.
    pixDestroy(&mapped);
    if (palette_.empty()) return false;
  }
  // Nearest, which both KeepMostUsed and Refine call, reads the sorted copy of the palette and not
  // palette_ itself.
  SortPalette();
  // The median cut may give more colors than asked for (3 for 2): the most
  // used ones stay.
  if (palette_.size() > static_cast<std::size_t>(colors)) KeepMostUsed(colors);
  for (int pass = 0; pass < kRefinements; ++pass) Refine();
  return true;
}

// Keeps the `colors` entries that the most pixels map to; the palette must hold at least that
// many. With uses of 50, 10 and 40 and two colors wanted, entries 0 and 2 stay and become 0 and 1.
void Quantizer::KeepMostUsed(std::int32_t colors) {
  std::vector<std::pair<std::uint64_t, std::size_t>> uses(palette_.size());
  for (std::size_t i = 0; i < uses.size(); ++i) uses[i].second = i;
  const l_uint32* data = pixGetData(image_->pix);
  // Stops at added_, so the pixels repeated to fill the last row are not counted twice.
  for (std::uint64_t i = 0; i < added_; ++i) ++uses[Nearest(FromWord(data[i]))].first;
  // Stable, so entries used equally often keep their palette order.
  std::stable_sort(uses.begin(), uses.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Rgba> kept;
  for (std::size_t i = 0; i < static_cast<std::size_t>(colors); ++i) {
    kept.push_back(palette_[uses[i].second]);
  }
  palette_ = std::move(kept);
  SortPalette();
}

// One round of k-means: each pixel is added to the sum of its nearest color, then each color moves
// to the mean of its pixels. The palette stays fixed while the pixels are read, so all of them are
// matched against the same colors.
void Quantizer::Refine() {
  struct Sum {
    std::uint64_t red = 0, green = 0, blue = 0, count = 0;
  };
  std::vector<Sum> sums(palette_.size());
  const l_uint32* data = pixGetData(image_->pix);
  for (std::uint64_t i = 0; i < added_; ++i) {
    const Rgba c = FromWord(data[i]);
    Sum& sum = sums[Nearest(c)];
    sum.red += c.red;
    sum.green += c.green;
    sum.blue += c.blue;
    ++sum.count;
  }
  for (std::size_t i = 0; i < palette_.size(); ++i) {
    const Sum& sum = sums[i];
    // A color no pixel is nearest to stays where it is; its mean would divide by zero.
    if (sum.count == 0) continue;
    const auto mean = [count = sum.count](std::uint64_t total) {
      // Adding half the count rounds to nearest: a total of 7 over 2 pixels gives (7 + 1) / 2 = 4.
      return static_cast<std::uint8_t>((total + count / 2) / count);
    };
    palette_[i] = Rgba{mean(sum.red), mean(sum.green), mean(sum.blue), 255};
  }
  SortPalette();
}

void Quantizer::SetColor(std::size_t index, Rgba c) {
  // at() throws std::out_of_range for an index outside the palette, before anything has changed.
  palette_.at(index) = c;
  SortPalette();
}

// Must follow every change to palette_: it rebuilds the sorted copy that Search walks and empties
// the cache, whose answers were for the old colors. Each entry carries its palette index in 8
// bits, enough for 256 colors.
void Quantizer::SortPalette() {
  by_green_.clear();
  for (std::size_t i = 0; i < palette_.size(); ++i) {
    by_green_.emplace_back(palette_[i], static_cast<std::uint8_t>(i));
  }
  std::sort(by_green_.begin(), by_green_.end(),
            [](const auto& a, const auto& b) { return a.first.green < b.first.green; });
  cache_.assign(kCacheSize, {0, 0});
}

std::uint8_t Quantizer::Search(Rgba c) const noexcept {
  // Out from the first entry of at least c's green, both ways, until the
  // green difference alone is no nearer than the best so far.
  const auto start = std::lower_bound(by_green_.begin(), by_green_.end(), c.green,
                                      [](const auto& entry, std::uint8_t green) {
                                        return entry.first.green < green;
                                      });
  std::int32_t best = std::numeric_limits<std::int32_t>::max();
  std::uint8_t index = 0;
  const auto consider = [&](const std::pair<Rgba, std::uint8_t>& entry) {
    const std::int32_t green = entry.first.green - c.green;
    // With a best of 50, an entry 8 away in green (64) ends the walk: red and blue can only add to
    // that, and entries further on are at least as far in green.
    if (green * green >= best) return false;
    const std::int32_t d = Distance(entry.first, c);
    if (d < best || (d == best && entry.second < index)) {
      best = d;
      index = entry.second;
    }
    return true;
  };
  for (auto it = start; it != by_green_.end() && consider(*it); ++it) {
  }
  // Starts just below `start`, so no entry is seen twice. The best from the upward walk carries
  // over and can end this one early.
  for (auto it = start; it != by_green_.begin() && consider(*(it - 1)); --it) {
  }
  return index;
}

std::uint8_t Quantizer::Nearest(Rgba c) noexcept {
  const std::uint32_t key = Word(c) >> 8;
  // Bits 16 and up of the product, masked to the table's size, pick the slot, so kCacheSize has to
  // be a power of two. Colors that share a slot overwrite each other, which costs a new search but
  // not a wrong answer, as the whole key is compared.
  auto& slot = cache_[(key * 2654435761u) >> 16 & (kCacheSize - 1)];
  if (slot.first == key + 1) return slot.second;
  // Storing key + 1 keeps black, whose key is 0, from matching an empty slot.
  slot = {key + 1, Search(c)};
  return slot.second;
}

// Two more than the width, so that a pixel at either end can write to both its lower neighbours
// without a bounds check.
Ditherer::Ditherer(Quantizer& quantizer, std::int32_t width)
    : quantizer_(quantizer),
      this_row_(static_cast<std::size_t>(width) + 2),
      next_row_(static_cast<std::size_t>(width) + 2) {}

// Maps one row, always left to right. Rows must come in order, as each call starts from the errors
// the one before left in next_row_. A transparent pixel is skipped: its index is not written, and
// error that reached it from above is dropped.
void Ditherer::MapRow(const std::vector<std::optional<Rgba>>& pixels, std::uint8_t* indices) {
  std::swap(this_row_, next_row_);
  std::fill(next_row_.begin(), next_row_.end(), std::array<std::int32_t, 3>{});
  const auto clamp = [](std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  for (std::size_t x = 0; x < pixels.size(); ++x) {
    if (!pixels[x]) continue;
    const std::array<std::int32_t, 3>& error = this_row_[x + 1];
    // Errors are kept in sixteenths.
    const Rgba wanted{clamp(pixels[x]->red + error[0] / 16), clamp(pixels[x]->green + error[1] / 16),
                      clamp(pixels[x]->blue + error[2] / 16), 255};
    const std::uint8_t index = quantizer_.Nearest(wanted);
    indices[x] = index;
    const Rgba got = quantizer_.palette()[index];
    // Measured from the clamped color, so whatever was cut off at 0 or 255 is not carried on.
    const std::int32_t diff[3] = {wanted.red - got.red, wanted.green - got.green,
                                  wanted.blue - got.blue};
    for (std::size_t ch = 0; ch < 3; ++ch) {
      // A difference of 10 sends 70 ahead and 30, 50 and 10 below, 160 sixteenths in all. The
      // share ahead is dropped at the row's end or before a transparent pixel.
      if (x + 1 < pixels.size() && pixels[x + 1]) this_row_[x + 2][ch] += diff[ch] * 7;
      next_row_[x][ch] += diff[ch] * 3;
      next_row_[x + 1][ch] += diff[ch] * 5;
      next_row_[x + 2][ch] += diff[ch];
    }
  }
}

}  // namespace Quillon::Tools
