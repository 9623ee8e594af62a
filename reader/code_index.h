// SPDX-License-Identifier: MIT
// A direct index in front of the pixel-code table for codes of one or two
// characters below 128: one slot per such code, holding the ordinal that
// CodeTableFind answers for it, or kCodeIndexNone, which sends the row
// decoder to the table or out of the row string.
//
// Why it is there: the table's lookup is a bucket and a chain walk, and the
// walk's exits depend on the pixel, so on images of many two-character codes
// (where chains hold more than one entry) the mispredicted branches of the
// walk, not its instructions, set the pace of a load. One load from a slot
// has no such branch. The table stays what it is and is built as it is; the
// index is filled from it once its last color line is read and answers
// exactly as it does, a code defined twice included (its later line wins).
// Codes with a byte of 128 or more, and longer codes, are looked up in the
// table as before, which keeps the index at 32 KiB.
//
// One test a pixel tells the common case from every other: the slot of a
// code the decoder cannot take straight holds kCodeIndexNone too, whatever
// the table holds for it. Those are the codes with a quote, which ends a row
// string and makes the decoder leave its straight path (it then looks the
// code up in the table), and, in the one-character index, the bytes of 128
// and more, whose slots are there only so that every byte has one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Quillon::Xpm {

// The slot of a code that no color line defined, or that holds a quote or a
// byte of 128 or more: above every ordinal, and with every bit set, so that
// one memset clears the slots.
inline constexpr std::uint16_t kCodeIndexNone = 0xFFFF;
// Characters of the codes an index covers: 0 to 127.
inline constexpr std::uint32_t kCodeIndexBytes = 128;
// Slots of the one-character index: one for every byte.
inline constexpr std::uint32_t kCodeIndexOneCharSlots = 256;

// Bytes `first` and `second`, each below 128, of a two-character code as
// read: their slot.
[[nodiscard]] constexpr std::uint32_t CodeIndexSlot(std::uint32_t first,
                                                    std::uint32_t second) noexcept {
  return first * kCodeIndexBytes + second;
}

// True when neither byte is 128 or more, so that the index answers for them.
[[nodiscard]] constexpr bool CodeIndexCovers(std::uint32_t first, std::uint32_t second) noexcept {
  return ((first | second) & ~(kCodeIndexBytes - 1)) == 0;
}

// The index of one load, for codes of `length` characters: 256 slots for one
// character (slot c for the code c), 128 x 128 for two (CodeIndexSlot). Codes
// are taken as the table takes them: up to the first zero byte, so "\0x"
// answers as the empty code and "a\0" as "a".
class CodeIndex {
 public:
  CodeIndex() = default;
  CodeIndex(const CodeIndex&) = delete;
  CodeIndex& operator=(const CodeIndex&) = delete;

  // True when codes of `length` characters get an index (one or two).
  [[nodiscard]] static constexpr bool Covers(std::size_t length) noexcept {
    return length == 1 || length == 2;
  }

  // Obtains the slots for codes of `length` characters; nothing for a length
  // Covers refuses, which succeeds. False when memory is short.
  [[nodiscard]] bool Allocate(std::size_t length) noexcept;

  // Sets every slot from the thread's code table: kCodeIndexNone, then for
  // every code the table holds, within the index's reach and without a
  // quote, the index of the entry CodeTableFind answers for it. Nothing
  // without slots.
  void Fill() noexcept;

  // The slots, or null when Allocate obtained none.
  [[nodiscard]] const std::uint16_t* slots() const noexcept { return slots_.get(); }

 private:
  std::unique_ptr<std::uint16_t[]> slots_;
  std::size_t length_ = 0;
  std::size_t count_ = 0;
};

}  // namespace Quillon::Xpm
