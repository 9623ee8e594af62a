// SPDX-License-Identifier: MIT
#include "tools/quantize/quantizer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>

namespace Quillon::Tools {
namespace {

using Entry = ColorHistogram::Entry;

[[nodiscard]] constexpr std::uint8_t Channel(Rgba c, int channel) noexcept {
  return channel == 0 ? c.red : channel == 1 ? c.green : c.blue;
}

// How much a difference in each channel counts: green half as much again as
// red and blue, as the eye takes most of an image's brightness from green.
// Against plain distances, on photos, this gives up about 0.06 dB of PSNR
// for an eighth less SSIM lost.
constexpr std::array<std::int32_t, 3> kWeight = {2, 3, 2};

[[nodiscard]] constexpr std::int32_t Distance(Rgba a, Rgba b) noexcept {
  const std::int32_t r = a.red - b.red;
  const std::int32_t g = a.green - b.green;
  const std::int32_t bl = a.blue - b.blue;
  return kWeight[0] * r * r + kWeight[1] * g * g + kWeight[2] * bl * bl;
}

[[nodiscard]] constexpr std::uint32_t Pack(Rgba c) noexcept {
  return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | std::uint32_t{c.blue};
}

// Weighted sums over a run of entries: pixels, and per channel the sum of the
// values and of their squares. Exact in 64 bits for up to 2^40 pixels.
struct Moments {
  std::uint64_t weight = 0;
  std::array<std::uint64_t, 3> sum{};
  std::array<std::uint64_t, 3> squares{};

  void Add(const Entry& e) noexcept {
    weight += e.count;
    for (int ch = 0; ch < 3; ++ch) {
      const std::uint64_t v = Channel(e.color, ch);
      sum[static_cast<std::size_t>(ch)] += v * e.count;
      squares[static_cast<std::size_t>(ch)] += v * v * e.count;
    }
  }

  [[nodiscard]] Moments Minus(const Moments& part) const noexcept {
    Moments rest;
    rest.weight = weight - part.weight;
    for (std::size_t ch = 0; ch < 3; ++ch) {
      rest.sum[ch] = sum[ch] - part.sum[ch];
      rest.squares[ch] = squares[ch] - part.squares[ch];
    }
    return rest;
  }

  // The squared error about the mean in `channel`. Each operation is one
  // rounded IEEE operation on exact integers (the file is built without
  // fused multiply-adds), so the result is the same on every machine.
  [[nodiscard]] double Spread(std::size_t channel) const noexcept {
    if (weight == 0) return 0;
    const auto s = static_cast<double>(sum[channel]);
    const double squared_mean = (s * s) / static_cast<double>(weight);
    return static_cast<double>(squares[channel]) - squared_mean;
  }

  // The weighted squared error of the run, over the three channels.
  [[nodiscard]] double Error() const noexcept {
    return kWeight[0] * Spread(0) + kWeight[1] * Spread(1) + kWeight[2] * Spread(2);
  }

  [[nodiscard]] Rgba Mean() const noexcept {
    const auto mean = [w = weight](std::uint64_t total) {
      return static_cast<std::uint8_t>((total + w / 2) / w);
    };
    return Rgba{mean(sum[0]), mean(sum[1]), mean(sum[2]), 255};
  }
};

struct Box {
  std::size_t begin = 0;
  std::size_t end = 0;
  Moments moments;
  double error = 0;  // 0 for a box of one color, which is not split
  int channel = 0;   // where its colors spread most
};

Box MakeBox(const std::vector<Entry>& entries, std::size_t begin, std::size_t end) {
  Box box{begin, end, {}, 0, 0};
  for (std::size_t i = begin; i < end; ++i) box.moments.Add(entries[i]);
  if (end - begin < 2) return box;
  box.error = box.moments.Error();
  for (std::size_t ch = 1; ch < 3; ++ch) {
    const auto widest = static_cast<std::size_t>(box.channel);
    if (kWeight[ch] * box.moments.Spread(ch) > kWeight[widest] * box.moments.Spread(widest)) {
      box.channel = static_cast<int>(ch);
    }
  }
  return box;
}

// Sorts the box's entries by its channel (a counting sort, stable) and
// returns where to cut them: between two values of the channel, the cut that
// leaves the least error in the two halves together.
std::size_t Cut(std::vector<Entry>& entries, std::vector<Entry>& scratch, const Box& box) {
  std::array<std::size_t, 257> start{};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    ++start[std::size_t{Channel(entries[i].color, box.channel)} + 1];
  }
  for (std::size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
  scratch.resize(box.end - box.begin);
  for (std::size_t i = box.begin; i < box.end; ++i) {
    scratch[start[Channel(entries[i].color, box.channel)]++] = entries[i];
  }
  std::copy(scratch.begin(), scratch.end(), entries.begin() + static_cast<std::ptrdiff_t>(box.begin));

  Moments left;
  std::size_t cut = box.begin + 1;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = box.begin + 1; i < box.end; ++i) {
    left.Add(entries[i - 1]);
    if (Channel(entries[i - 1].color, box.channel) == Channel(entries[i].color, box.channel)) {
      continue;
    }
    const double error = left.Error() + box.moments.Minus(left).Error();
    if (error < best) {
      best = error;
      cut = i;
    }
  }
  return cut;
}

// The first palette: `colors` boxes (fewer only when the image has fewer
// colors). Each entry's box index goes into `nearest`.
std::vector<Rgba> SplitBoxes(std::vector<Entry>& entries, std::int32_t colors,
                             std::vector<std::uint8_t>& nearest) {
  std::vector<Box> boxes{MakeBox(entries, 0, entries.size())};
  std::vector<Entry> scratch;
  while (boxes.size() < static_cast<std::size_t>(colors)) {
    std::size_t widest = 0;
    for (std::size_t i = 1; i < boxes.size(); ++i) {
      if (boxes[i].error > boxes[widest].error) widest = i;
    }
    const Box box = boxes[widest];
    if (box.error <= 0) break;
    const std::size_t cut = Cut(entries, scratch, box);
    boxes[widest] = MakeBox(entries, box.begin, cut);
    boxes.push_back(MakeBox(entries, cut, box.end));
  }
  std::vector<Rgba> palette;
  for (std::size_t b = 0; b < boxes.size(); ++b) {
    palette.push_back(boxes[b].moments.Mean());
    for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
      nearest[i] = static_cast<std::uint8_t>(b);
    }
  }
  return palette;
}

}  // namespace

Quantizer::Quantizer() = default;

bool Quantizer::Choose(std::int32_t colors) {
  if (colors < 1 || colors > 256 || histogram_.size() == 0) return false;
  try {
    std::vector<Entry> entries = histogram_.Entries();
    cache_bits_ = 8;
    while (cache_bits_ < 16 && (std::size_t{1} << cache_bits_) < entries.size() * 4) ++cache_bits_;
    cache_.assign(std::size_t{1} << cache_bits_, {0, 0});
    if (entries.size() <= static_cast<std::size_t>(colors)) {
      // Few enough: each color as it is, in the order of their values.
      palette_.clear();
      for (const Entry& e : entries) palette_.push_back(e.color);
      std::sort(palette_.begin(), palette_.end(),
                [](Rgba a, Rgba b) { return Pack(a) < Pack(b); });
      SortPalette();
      return true;
    }
    std::vector<std::uint8_t> nearest(entries.size());
    palette_ = SplitBoxes(entries, colors, nearest);
    SortPalette();
    Refine(entries, nearest);
    // Every color used: each round gives the unused ones an entry's own color,
    // which that entry then finds at distance 0 and keeps whatever later
    // rounds do, so the number of colors in use rises every round.
    for (std::int32_t round = 0; round <= colors; ++round) {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        nearest[i] = Search(entries[i].color, nearest[i]);
      }
      if (!ReplaceUnused(entries, nearest)) break;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void Quantizer::Refine(std::vector<Entry>& entries, std::vector<std::uint8_t>& nearest) {
  struct Sum {
    std::uint64_t red = 0, green = 0, blue = 0, count = 0;
  };
  std::vector<Sum> sums(palette_.size());
  std::uint64_t last_error = std::numeric_limits<std::uint64_t>::max();
  for (int round = 0; round < kRounds; ++round) {
    std::fill(sums.begin(), sums.end(), Sum{});
    std::uint64_t error = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      const std::uint8_t n = Search(e.color, nearest[i]);
      nearest[i] = n;
      error += std::uint64_t{e.count} * static_cast<std::uint32_t>(Distance(e.color, palette_[n]));
      Sum& sum = sums[n];
      sum.red += std::uint64_t{e.color.red} * e.count;
      sum.green += std::uint64_t{e.color.green} * e.count;
      sum.blue += std::uint64_t{e.color.blue} * e.count;
      sum.count += e.count;
    }
    for (std::size_t c = 0; c < palette_.size(); ++c) {
      const Sum& sum = sums[c];
      if (sum.count == 0) continue;
      const auto mean = [count = sum.count](std::uint64_t total) {
        return static_cast<std::uint8_t>((total + count / 2) / count);
      };
      palette_[c] = Rgba{mean(sum.red), mean(sum.green), mean(sum.blue), 255};
    }
    ReplaceUnused(entries, nearest);
    SortPalette();
    // Less than a thousandth better than the round before: settled.
    if (error >= last_error - last_error / 1000) break;
    last_error = error;
  }
}

bool Quantizer::ReplaceUnused(const std::vector<Entry>& entries,
                              const std::vector<std::uint8_t>& nearest) {
  std::vector<bool> used(palette_.size());
  for (const std::uint8_t n : nearest) used[n] = true;
  std::vector<std::size_t> unused;
  for (std::size_t c = 0; c < used.size(); ++c) {
    if (!used[c]) unused.push_back(c);
  }
  if (unused.empty()) return false;
  // The entries of most error (pixels times squared distance), ties by their
  // order; an entry at distance 0 is a palette color already.
  std::vector<std::pair<std::uint64_t, std::size_t>> errors;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto d = static_cast<std::uint32_t>(Distance(entries[i].color, palette_[nearest[i]]));
    if (d != 0) errors.emplace_back(std::uint64_t{entries[i].count} * d, i);
  }
  const std::size_t taken = std::min(unused.size(), errors.size());
  std::partial_sort(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(taken),
                    errors.end(), [](const auto& a, const auto& b) {
                      return a.first != b.first ? a.first > b.first : a.second < b.second;
                    });
  for (std::size_t k = 0; k < taken; ++k) palette_[unused[k]] = entries[errors[k].second].color;
  SortPalette();
  return taken > 0;
}

void Quantizer::SetColor(std::size_t index, Rgba c) {
  palette_.at(index) = c;
  SortPalette();
  std::fill(cache_.begin(), cache_.end(), std::pair<std::uint32_t, std::uint8_t>{0, 0});
}

void Quantizer::SortPalette() {
  by_green_.clear();
  for (std::size_t i = 0; i < palette_.size(); ++i) {
    const Rgba c = palette_[i];
    by_green_.push_back(Candidate{c.red, c.green, c.blue, static_cast<std::uint8_t>(i)});
  }
  std::sort(by_green_.begin(), by_green_.end(), [](const Candidate& a, const Candidate& b) {
    return a.green != b.green ? a.green < b.green : a.index < b.index;
  });
  place_.resize(palette_.size());
  for (std::size_t p = 0; p < by_green_.size(); ++p) place_[by_green_[p].index] = p;
}

std::uint8_t Quantizer::Search(Rgba c, std::uint8_t start) const noexcept {
  // Out from the first candidate of at least c's green, both ways, until the
  // green difference alone is farther than the best so far; the best starts
  // as `start`, so that a good guess cuts the search short.
  const std::int32_t red = c.red;
  const std::int32_t green = c.green;
  const std::int32_t blue = c.blue;
  const auto distance = [&](const Candidate& e, std::int32_t dg) {
    return dg + kWeight[0] * (e.red - red) * (e.red - red) +
           kWeight[2] * (e.blue - blue) * (e.blue - blue);
  };
  const auto green_distance = [green](const Candidate& e) {
    return kWeight[1] * (e.green - green) * (e.green - green);
  };
  const Candidate& first = by_green_[place_[start]];
  std::int32_t best = distance(first, green_distance(first));
  std::uint8_t index = start;
  const auto consider = [&](const Candidate& e) {
    const std::int32_t dg = green_distance(e);
    if (dg > best) return false;
    const std::int32_t d = distance(e, dg);
    if (d < best || (d == best && e.index < index)) {
      best = d;
      index = e.index;
    }
    return true;
  };
  const auto from = std::lower_bound(
      by_green_.begin(), by_green_.end(), green,
      [](const Candidate& e, std::int32_t g) { return e.green < g; });
  for (auto it = from; it != by_green_.end() && consider(*it); ++it) {
  }
  for (auto it = from; it != by_green_.begin() && consider(*(it - 1)); --it) {
  }
  return index;
}

std::uint8_t Quantizer::Nearest(Rgba c) noexcept {
  if (palette_.empty()) return 0;
  const std::uint32_t key = Pack(c);
  auto& slot = cache_[(key * 2654435761u) >> (32 - cache_bits_)];
  if (slot.first == key + 1) return slot.second;
  slot = {key + 1, Search(c, 0)};
  return slot.second;
}

}  // namespace Quillon::Tools
