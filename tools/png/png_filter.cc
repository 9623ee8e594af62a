// SPDX-License-Identifier: MIT
#include "tools/png/png_filter.h"

#include <cstdlib>
#include <cstring>
#include <new>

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

// The sum of a filtered row's bytes taken as signed, in magnitude.
[[nodiscard]] std::uint64_t Cost(const std::uint8_t* filtered, std::size_t bytes) noexcept {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < bytes; ++i)
    sum += filtered[i] < 128 ? filtered[i] : 256u - filtered[i];
  return sum;
}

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
  for (std::size_t i = 0; i < row_bytes_; ++i) {
    const std::uint8_t left = i >= bpp_ ? row[i - bpp_] : 0;
    const std::uint8_t upper_left = i >= bpp_ ? above[i - bpp_] : 0;
    sub[1 + i] = Difference(row[i], left);
    up[1 + i] = Difference(row[i], above[i]);
    average[1 + i] = Difference(row[i], (left + above[i]) / 2);
    paeth[1 + i] = Difference(row[i], Paeth(left, above[i], upper_left));
  }
  std::memcpy(prior_, row, row_bytes_);

  const std::uint8_t* best = none;
  std::uint64_t best_cost = Cost(none + 1, row_bytes_);
  for (const std::uint8_t* candidate : {sub, up, average, paeth}) {
    const std::uint64_t cost = Cost(candidate + 1, row_bytes_);
    if (cost < best_cost) {
      best = candidate;
      best_cost = cost;
    }
  }
  return best;
}

}  // namespace Quillon::Tools
