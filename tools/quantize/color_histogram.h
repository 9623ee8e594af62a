// SPDX-License-Identifier: MIT
// The colors of an image counted, for choosing a palette from them: one entry
// per distinct color while there are at most kMaxEntries of them. Past that,
// colors that differ only in their lowest bits share an entry, one more bit of
// each channel dropped each time the table fills again, so memory is bounded
// whatever the image's size (12 bytes a slot, at most 12 MiB, twice that while
// the table is rebuilt). An entry keeps one of the colors it counts, a color
// of the image itself.
#pragma once

#include <cstdint>
#include <vector>

#include "quillon-xpm/host/pixel_layout.h"

namespace Quillon::Tools {

using Quillon::Host::Rgba;

class ColorHistogram {
 public:
  // The most entries kept before more bits are dropped (three quarters of the
  // largest table, 2^20 slots).
  static constexpr std::size_t kMaxEntries = std::size_t{3} << 18;

  struct Entry {
    Rgba color;               // one of the colors counted here
    std::uint32_t count = 0;  // pixels; saturates at 2^32 - 1
  };

  ColorHistogram() = default;

  // Counts one pixel of color `c` (its alpha is not looked at). False when
  // memory is short: the pixel is not counted.
  [[nodiscard]] bool Add(Rgba c);

  // The entries, in an order that depends only on the colors added and their
  // order.
  [[nodiscard]] std::vector<Entry> Entries() const;

  [[nodiscard]] std::size_t size() const noexcept { return used_; }
  // Bits of each channel dropped from the key: 0 while every color has its own
  // entry.
  [[nodiscard]] int dropped_bits() const noexcept { return dropped_; }

 private:
  struct Slot {
    std::uint32_t key = 0;  // the color's kept bits, packed, + 1; 0: empty
    std::uint32_t count = 0;
    std::uint32_t color = 0;  // packed
  };

  [[nodiscard]] std::uint32_t KeyOf(std::uint32_t packed) const noexcept;
  [[nodiscard]] Slot& Find(std::vector<Slot>& slots, std::uint32_t key) const noexcept;
  // Moves every entry into a table of `slots` slots, keys of the current
  // dropped bits. False when memory is short.
  [[nodiscard]] bool Rebuild(std::size_t slots);

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  int dropped_ = 0;
  std::uint32_t last_key_ = 0;  // the slot of the color added last
  std::size_t last_slot_ = 0;
};

}  // namespace Quillon::Tools
