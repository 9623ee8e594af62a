// SPDX-License-Identifier: MIT
#include "reader/true_color_codes.h"

#include <algorithm>
#include <new>

namespace Quillon::Xpm {
namespace {

// The table's first size holds this many codes; more double it as they come.
constexpr std::uint64_t kFirstCodes = 4096;
// Beyond this many slots (32 GiB of them) the table reports memory short.
constexpr std::size_t kSlotsMax = std::size_t{1} << 31;
// With a count of 0, bit_ceil alone would give one slot and a shift_ of 64, and shifting a 64-bit
// word by 64 is undefined; this floor gives 16 slots and a shift_ of 60.
constexpr std::size_t kSlotsMin = 16;

// Byte `position` of a code word: the inverse of CodeWordByte.
[[nodiscard]] constexpr std::uint8_t ByteAt(std::uint64_t word, std::size_t position) noexcept {
  const unsigned shift = std::endian::native == std::endian::little
                             ? static_cast<unsigned>(8 * position)
                             : static_cast<unsigned>(56 - 8 * position);
  return static_cast<std::uint8_t>(word >> shift);
}

static_assert(ByteAt(CodeWordByte(1, 0xAB) | CodeWordByte(0, 0xCD), 1) == 0xAB);

}  // namespace

bool TrueColorCodes::Start(std::size_t length, std::uint64_t count) noexcept {
  length_ = length;
  count_ = 0;
  direct_.reset();
  slots_.reset();
  if (length <= 2) {
    const std::size_t size = length == 1 ? 256 : 65536;
    direct_.reset(new (std::nothrow) TrueColorPixel[size]);
    if (!direct_) return false;
    // The array comes uninitialized from new, unlike the slots, whose members have initializers.
    std::fill(direct_.get(), direct_.get() + size, kNoTrueColorPixel);
    return true;
  }
  // At most half full.
  const std::size_t wanted = static_cast<std::size_t>(std::min(count, kFirstCodes)) * 2;
  // For 300 codes wanted is 600 and the capacity 1024, so shift_ becomes 54 and Home yields ten
  // bits, 0 to 1023.
  capacity_ = std::bit_ceil(std::max(wanted, kSlotsMin));
  slots_.reset(new (std::nothrow) Slot[capacity_]);
  if (!slots_) return false;
  mask_ = capacity_ - 1;
  shift_ = static_cast<unsigned>(64 - std::countr_zero(capacity_));
  return true;
}

TrueColorPixel TrueColorCodes::FindDirect(std::uint64_t word) const noexcept {
  const std::uint8_t first = ByteAt(word, 0);
  return direct_[length_ == 1 ? first : std::size_t{first} * 256 + ByteAt(word, 1)];
}

bool TrueColorCodes::Insert(std::uint64_t word, TrueColorPixel pixel) noexcept {
  // Clearing what follows a zero byte gives equal codes equal words, which Place needs to
  // recognize a duplicate.
  word = CodeTextWord(word);
  if (direct_) {
    const std::uint8_t first = ByteAt(word, 0);
    const std::uint8_t second = ByteAt(word, 1);
    if (length_ == 1) {
      direct_[first] = pixel;
    } else if (first == 0) {
      // The empty code: a zero first byte, whatever follows.
      std::fill(direct_.get(), direct_.get() + 256, pixel);
    } else {
      direct_[std::size_t{first} * 256 + second] = pixel;
    }
    return true;
  }
  // In 16 slots the ninth code makes 18 > 16 and doubles the table first, even if it is a
  // duplicate. The free slots this keeps are what ends the probes in Find and Place.
  if ((count_ + 1) * 2 > capacity_ && !Grow()) return false;
  Place(word, pixel);
  return true;
}

// The used flag marks a filled slot because word 0 is itself a valid key, the empty code.
void TrueColorCodes::Place(std::uint64_t word, TrueColorPixel pixel) noexcept {
  std::size_t at = Home(word);
  while (slots_[at].used != 0 && slots_[at].word != word) at = (at + 1) & mask_;
  Slot& slot = slots_[at];
  if (slot.used == 0) ++count_;
  slot = Slot{word, pixel, 1};
}

bool TrueColorCodes::Grow() noexcept {
  if (capacity_ >= kSlotsMax) return false;
  const std::size_t capacity = capacity_ * 2;
  std::unique_ptr<Slot[]> old(new (std::nothrow) Slot[capacity]);
  if (!old) return false;
  // Swapping only after the allocation succeeded leaves the table intact when memory is short; old
  // then frees the former slots on return.
  old.swap(slots_);
  const std::size_t old_capacity = capacity_;
  capacity_ = capacity;
  mask_ = capacity - 1;
  // Twice the slots take one more hash bit, so every entry needs a new home; Place counts them
  // again from 0.
  --shift_;
  count_ = 0;
  for (std::size_t i = 0; i < old_capacity; ++i) {
    if (old[i].used != 0) Place(old[i].word, old[i].pixel);
  }
  return true;
}

}  // namespace Quillon::Xpm
