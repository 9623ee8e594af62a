// SPDX-License-Identifier: MIT
// The pixel codes of a true-color file and the pixels they stand for. Such a
// file may define millions of codes, so a lookup must not walk a chain of
// them: codes of one or two characters index a flat array of pixels at once
// (256 or 65,536 slots), longer ones a flat open-addressing table hashed from
// the code's bytes, kept at most half full, which doubles as color lines come.
// Its memory follows the codes the file defines, never the count its values
// line announces.
//
// A code is its bytes up to the first zero byte, as in a palette file's table
// ("a\0" is "a", and "\0x" the empty code); a code defined twice stands for
// its later line's pixel.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "reader/code_table.h"

namespace Quillon::Xpm {

// A pixel as the row holds it: its four bytes, the fourth the alpha.
using TrueColorPixel = std::uint32_t;

[[nodiscard]] constexpr TrueColorPixel PixelOfBytes(std::uint8_t b0, std::uint8_t b1,
                                                    std::uint8_t b2, std::uint8_t b3) noexcept {
  const std::uint8_t bytes[4] = {b0, b1, b2, b3};
  return std::bit_cast<TrueColorPixel>(bytes);
}

// No pixel has it: a pixel's alpha is 0 or 255.
inline constexpr TrueColorPixel kNoTrueColorPixel = PixelOfBytes(0, 0, 0, 1);

// The code word of a code as read (CodeWordByte's layout), its bytes after a
// first zero byte cleared.
[[nodiscard]] constexpr std::uint64_t CodeTextWord(std::uint64_t word) noexcept {
  std::uint64_t text = 0;
  for (std::size_t k = 0; k <= kCodeMax; ++k) {
    const std::uint64_t byte = word & CodeWordByte(k, 0xFF);
    if (byte == 0) break;
    text |= byte;
  }
  return text;
}

class TrueColorCodes {
 public:
  TrueColorCodes() = default;
  TrueColorCodes(const TrueColorCodes&) = delete;
  TrueColorCodes& operator=(const TrueColorCodes&) = delete;

  // Makes room for codes of `length` characters (1 to 7), the table sized
  // for `count` codes but for at most a first few thousand. False when
  // memory is short.
  [[nodiscard]] bool Start(std::size_t length, std::uint64_t count) noexcept;

  // Defines the code whose bytes `word` holds (CodeWordByte's layout, `length`
  // of them) as `pixel`, in place of an earlier definition. False when memory
  // is short.
  [[nodiscard]] bool Insert(std::uint64_t word, TrueColorPixel pixel) noexcept;

  // The pixels of codes of one or two characters by their bytes as read
  // (slot b0, or b0 * 256 + b1), kNoTrueColorPixel where no line defined the
  // code; null for longer codes.
  [[nodiscard]] const TrueColorPixel* direct() const noexcept { return direct_.get(); }

  // The pixel of the code `word` (CodeTextWord's form), or kNoTrueColorPixel.
  [[nodiscard]] TrueColorPixel Find(std::uint64_t word) const noexcept {
    if (direct_) return FindDirect(word);
    for (std::size_t at = Home(word);; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.used == 0) return kNoTrueColorPixel;
      if (slot.word == word) return slot.pixel;
    }
  }

 private:
  struct Slot {
    std::uint64_t word = 0;
    TrueColorPixel pixel = 0;
    std::uint32_t used = 0;
  };

  // Fibonacci hashing: the high bits of the word times 2^64 / phi.
  [[nodiscard]] std::size_t Home(std::uint64_t word) const noexcept {
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15u) >> shift_);
  }
  [[nodiscard]] TrueColorPixel FindDirect(std::uint64_t word) const noexcept;
  [[nodiscard]] bool Grow() noexcept;
  void Place(std::uint64_t word, TrueColorPixel pixel) noexcept;

  std::size_t length_ = 0;
  std::unique_ptr<TrueColorPixel[]> direct_;
  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0;  // a power of two
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
  std::size_t count_ = 0;
};

}  // namespace Quillon::Xpm
