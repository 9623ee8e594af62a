// SPDX-License-Identifier: MIT
#include "tools/png/png_filter.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Quillon::Tools {
namespace {

constexpr std::size_t kFilterTypes = 5;  // none, sub, up, average, Paeth

[[nodiscard]] std::uint8_t Paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) noexcept {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

[[nodiscard]] std::uint8_t Difference(std::uint8_t x, int predicted) noexcept {
  return static_cast<std::uint8_t>((x - predicted) & 0xFF);
}

// A filtered byte taken as signed, in magnitude.
[[nodiscard]] std::uint32_t Magnitude(std::uint8_t filtered) noexcept {
  return filtered < 128 ? filtered : 256u - filtered;
}

// The four filters' bytes i of [from, to), `bpp` bytes a pixel, adding their
// magnitudes to `cost` (none, sub, up, average, Paeth); i >= bpp.
void FilterBytes(const std::uint8_t* row, const std::uint8_t* above, std::size_t bpp,
                 std::size_t from, std::size_t to, std::uint8_t* const out[4],
                 std::uint64_t cost[5]) noexcept {
  for (std::size_t i = from; i < to; ++i) {
    const std::uint8_t left = row[i - bpp];
    const std::uint8_t upper_left = above[i - bpp];
    const std::uint8_t values[4] = {Difference(row[i], left), Difference(row[i], above[i]),
                                    Difference(row[i], (left + above[i]) / 2),
                                    Difference(row[i], Paeth(left, above[i], upper_left))};
    cost[0] += Magnitude(row[i]);
    for (int f = 0; f < 4; ++f) {
      out[f][i] = values[f];
      cost[1 + f] += Magnitude(values[f]);
    }
  }
}

#if defined(__SSE2__)
// The same sixteen bytes at a time, up to the last whole sixteen; the bytes
// done.
std::size_t FilterBytesSse2(const std::uint8_t* row, const std::uint8_t* above, std::size_t bpp,
                            std::size_t from, std::size_t to, std::uint8_t* const out[4],
                            std::uint64_t cost[5]) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  __m128i sums[5] = {zero, zero, zero, zero, zero};
  // Each byte's magnitude, min(v, 256 - v), summed in two 64-bit lanes.
  const auto add_cost = [&](int f, __m128i v) {
    const __m128i magnitude = _mm_min_epu8(v, _mm_sub_epi8(zero, v));
    sums[f] = _mm_add_epi64(sums[f], _mm_sad_epu8(magnitude, zero));
  };
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const auto store = [](std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  };
  // Paeth's predictor of eight samples widened to 16 bits.
  const auto paeth = [](__m128i a, __m128i b, __m128i c) {
    const auto abs16 = [](__m128i v) {
      return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
    };
    const __m128i pa = abs16(_mm_sub_epi16(b, c));  // |p - a| with p = a + b - c
    const __m128i pb = abs16(_mm_sub_epi16(a, c));
    const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
    // a where pa <= pb and pa <= pc, else b where pb <= pc, else c.
    const __m128i take_a = _mm_andnot_si128(
        _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), _mm_set1_epi16(-1));
    const __m128i take_b = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
    const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_b, b), _mm_andnot_si128(take_b, c));
    return _mm_or_si128(_mm_and_si128(take_a, a), _mm_andnot_si128(take_a, b_or_c));
  };
  std::size_t i = from;
  for (; i + 16 <= to; i += 16) {
    const __m128i x = load(row + i);
    const __m128i a = load(row + i - bpp);
    const __m128i b = load(above + i);
    const __m128i c = load(above + i - bpp);
    const __m128i sub = _mm_sub_epi8(x, a);
    const __m128i up = _mm_sub_epi8(x, b);
    // (a + b) / 2: the rounded-up mean less the bit it rounded.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    const __m128i average = _mm_sub_epi8(x, mean);
    const __m128i predicted = _mm_packus_epi16(
        paeth(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero)),
        paeth(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero)));
    const __m128i values[4] = {sub, up, average, _mm_sub_epi8(x, predicted)};
    add_cost(0, x);
    for (int f = 0; f < 4; ++f) {
      store(out[f] + i, values[f]);
      add_cost(1 + f, values[f]);
    }
  }
  for (int f = 0; f < 5; ++f) {
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums[f]);
    cost[f] += lanes[0] + lanes[1];
  }
  return i - from;
}
#endif

}  // namespace

RowFilter::RowFilter(std::size_t row_bytes, std::size_t bytes_per_pixel, bool adaptive)
    : row_bytes_(row_bytes), bpp_(bytes_per_pixel), adaptive_(adaptive) {
  const std::size_t size = adaptive ? kFilterTypes * (1 + row_bytes) + row_bytes : 1 + row_bytes;
  filtered_.reset(new (std::nothrow) std::uint8_t[size]());
  if (filtered_ != nullptr && adaptive) prior_ = filtered_.get() + kFilterTypes * (1 + row_bytes);
}

const std::uint8_t* RowFilter::Filter(const std::uint8_t* row) noexcept {
  if (adaptive_) return Best(row);
  FilterInto(row, filtered_.get());
  return filtered_.get();
}

void RowFilter::FilterInto(const std::uint8_t* row, std::uint8_t* out) noexcept {
  if (adaptive_) {
    std::memcpy(out, Best(row), filtered_bytes());
    return;
  }
  out[0] = 0;
  std::memcpy(out + 1, row, row_bytes_);
}

const std::uint8_t* RowFilter::Best(const std::uint8_t* row) noexcept {
  std::uint8_t* const none = filtered_.get();
  none[0] = 0;
  std::memcpy(none + 1, row, row_bytes_);
  const std::size_t stride = 1 + row_bytes_;
  std::uint8_t* const sub = none + stride;
  std::uint8_t* const up = sub + stride;
  std::uint8_t* const average = up + stride;
  std::uint8_t* const paeth = average + stride;
  sub[0] = 1;
  up[0] = 2;
  average[0] = 3;
  paeth[0] = 4;
  const std::uint8_t* const above = prior_;
  std::uint8_t* const out[4] = {sub + 1, up + 1, average + 1, paeth + 1};
  std::uint64_t cost[5] = {};  // none, sub, up, average, Paeth
  // The first pixel has nothing to its left: sub and Paeth take the byte
  // itself (Paeth's predictor is then the byte above), average half the one
  // above.
  const std::size_t first = bpp_ < row_bytes_ ? bpp_ : row_bytes_;
  for (std::size_t i = 0; i < first; ++i) {
    const std::uint8_t values[4] = {row[i], Difference(row[i], above[i]),
                                    Difference(row[i], above[i] / 2), Difference(row[i], above[i])};
    cost[0] += Magnitude(row[i]);
    for (int f = 0; f < 4; ++f) {
      out[f][i] = values[f];
      cost[1 + f] += Magnitude(values[f]);
    }
  }
  std::size_t done = first;
#if defined(__SSE2__)
  done += FilterBytesSse2(row, above, bpp_, first, row_bytes_, out, cost);
#endif
  FilterBytes(row, above, bpp_, done, row_bytes_, out, cost);
  std::memcpy(prior_, row, row_bytes_);

  // The first of the smallest cost, in the order of the filter types.
  const std::uint8_t* const candidates[5] = {none, sub, up, average, paeth};
  int best = 0;
  for (int f = 1; f < 5; ++f) {
    if (cost[f] < cost[best]) best = f;
  }
  return candidates[best];
}

}  // namespace Quillon::Tools
