// SPDX-License-Identifier: MIT
// PNG's row filters for 8-bit samples: each row of the image data is one
// filter-type byte and the row's bytes as that filter turns them into
// differences from their neighbours (the pixel to the left, the row above).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Quillon::Tools {

// Filters rows one after the other, each against the row before it.
class RowFilter {
 public:
  // Rows of `row_bytes` bytes and `bytes_per_pixel` bytes a pixel (1 to 4).
  // `adaptive`: each row takes the filter whose output has the smallest sum
  // of magnitudes (as signed bytes), the rule PNG encoders use for true-color
  // images; otherwise every row takes filter 0 (none), which suits palette
  // indices. Check ok() before use: false when memory is short.
  RowFilter(std::size_t row_bytes, std::size_t bytes_per_pixel, bool adaptive);

  [[nodiscard]] bool ok() const noexcept { return filtered_ != nullptr; }

  // The filtered form of `row` (the next row of the image): 1 + row_bytes
  // bytes, valid until the next call.
  [[nodiscard]] const std::uint8_t* Filter(const std::uint8_t* row) noexcept;

  // The same written to `out`, which has room for filtered_bytes(): without
  // a copy of its own for filter 0.
  void FilterInto(const std::uint8_t* row, std::uint8_t* out) noexcept;

  // Bytes of one filtered row.
  [[nodiscard]] std::size_t filtered_bytes() const noexcept { return 1 + row_bytes_; }

 private:
  std::size_t row_bytes_;
  std::size_t bpp_;
  bool adaptive_;
  // Adaptive: the five candidates, 1 + row_bytes_ bytes each, then the row
  // above (zeros before the first row). Otherwise one filtered row.
  std::unique_ptr<std::uint8_t[]> filtered_;
  std::uint8_t* prior_ = nullptr;

  // Adaptive: the candidate of the smallest cost.
  [[nodiscard]] const std::uint8_t* Best(const std::uint8_t* row) noexcept;
};

}  // namespace Quillon::Tools
