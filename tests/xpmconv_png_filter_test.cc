// SPDX-License-Identifier: MIT
// PNG's row filters as to-png chooses them: each row of true-color data takes
// the filter whose bytes have the smallest sum of magnitudes (the first of
// them in the order of the filter types when several tie), checked against
// the filters written out from their definitions in the PNG specification,
// for every sample size and for rows shorter and longer than the sixteen
// bytes the filter takes at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/png/png_filter.h"

namespace {

using Quillon::Tools::RowFilter;
using Bytes = std::vector<std::uint8_t>;

// The row `filter` (0 to 4) makes of `row` under `above`.
Bytes Reference(int filter, const Bytes& row, const Bytes& above, std::size_t bpp) {
  Bytes out(row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = above[i];
    const int c = i >= bpp ? above[i - bpp] : 0;
    int predicted = 0;
    if (filter == 1) predicted = a;
    if (filter == 2) predicted = b;
    if (filter == 3) predicted = (a + b) / 2;
    if (filter == 4) {
      const int p = a + b - c;
      const int pa = std::abs(p - a);
      const int pb = std::abs(p - b);
      const int pc = std::abs(p - c);
      predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    out[i] = static_cast<std::uint8_t>(row[i] - predicted);
  }
  return out;
}

// The filter type byte and the bytes of the smallest sum of magnitudes.
Bytes Best(const Bytes& row, const Bytes& above, std::size_t bpp) {
  Bytes best;
  std::uint64_t best_cost = UINT64_MAX;
  for (int filter = 0; filter < 5; ++filter) {
    const Bytes out = Reference(filter, row, above, bpp);
    std::uint64_t cost = 0;
    for (const std::uint8_t v : out) cost += v < 128 ? v : 256u - v;
    if (cost < best_cost) {
      best_cost = cost;
      best = Bytes{static_cast<std::uint8_t>(filter)};
      best.insert(best.end(), out.begin(), out.end());
    }
  }
  return best;
}

// Rows of each kind: noise, a smooth ramp with noise in its low bits (which
// the differencing filters suit), and runs of the same byte (where filters
// tie).
Bytes Row(std::size_t bytes, int kind, std::uint32_t& state) {
  Bytes row(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    state = state * 1103515245u + 12345u;
    const auto noise = static_cast<std::uint8_t>(state >> 24);
    if (kind == 0) row[i] = noise;
    if (kind == 1) row[i] = static_cast<std::uint8_t>(i * 3 + (noise & 3));
    if (kind == 2) row[i] = static_cast<std::uint8_t>(i / 40 * 50);
  }
  return row;
}

TEST(PngFilterTest, AdaptiveRowsTakeTheFilterOfTheSmallestSum) {
  for (std::size_t bpp = 1; bpp <= 4; ++bpp) {
    for (const std::size_t pixels : {1u, 3u, 4u, 5u, 17u, 64u, 333u}) {
      SCOPED_TRACE(std::to_string(bpp) + " bytes a pixel, " + std::to_string(pixels) + " pixels");
      const std::size_t bytes = bpp * pixels;
      RowFilter filter(bytes, bpp, true);
      ASSERT_TRUE(filter.ok());
      std::uint32_t state = 7;
      Bytes above(bytes, 0);
      for (int y = 0; y < 12; ++y) {
        const Bytes row = Row(bytes, y % 3, state);
        const Bytes want = Best(row, above, bpp);
        const std::uint8_t* got = filter.Filter(row.data());
        EXPECT_EQ(Bytes(got, got + filter.filtered_bytes()), want) << "row " << y;
        above = row;
      }
    }
  }
}

}  // namespace
