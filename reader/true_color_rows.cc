// SPDX-License-Identifier: MIT
// A row string is read straight through, as the palette rows are (see
// row_decoder.cc): inside the string every byte is a character as read, so
// each pixel costs its characters' host Reads, the code built in a register
// and one lookup. A quote among the pixels ends the string, and from there
// on every character goes through the full reader; so does a row the reader
// does not start inside a string.
#include "reader/true_color_rows.h"

#include <cstring>

#include "reader/char_reader.h"
#include "reader/code_table.h"

namespace Quillon::Kernel::Codecs {
namespace {

using Quillon::Xpm::CodeTextWord;
using Quillon::Xpm::CodeWordByte;
using Quillon::Xpm::kNoTrueColorPixel;
using Quillon::Xpm::TrueColorCodes;
using Quillon::Xpm::TrueColorPixel;

constexpr std::size_t kPixelBytes = 4;

[[nodiscard]] std::size_t PixelsFrom(const std::uint8_t* out, const std::uint8_t* end) noexcept {
  return static_cast<std::size_t>(end - out) / kPixelBytes;
}

// The pixel of the code `word` (its `length` characters as read) into `out`;
// false, with `failure` set, when no color line defined it.
[[nodiscard]] bool Put(const TrueColorCodes& codes, std::uint64_t word, std::size_t length,
                       std::uint8_t* out, const std::uint8_t* end, RowDecodeFailure& failure) {
  const TrueColorPixel pixel = codes.Find(CodeTextWord(word));
  if (pixel == kNoTrueColorPixel) {
    failure.Undefined(PixelsFrom(out, end), word, length);
    return false;
  }
  std::memcpy(out, &pixel, kPixelBytes);
  return true;
}

// The codes of pixels `out` on through the full reader, the first of them
// begun with the characters `word` holds up to `k`.
template <typename Source>
[[nodiscard, gnu::noinline]] bool DecodeThroughReader(Source source, std::size_t length,
                                                      const TrueColorCodes& codes,
                                                      std::uint64_t word, std::size_t k,
                                                      std::uint8_t* out, std::uint8_t* end,
                                                      RowDecodeFailure& failure) {
  for (; out != end; out += kPixelBytes, word = 0, k = 0) {
    for (; k < length; ++k) {
      const std::int32_t c = XpmReadChar(source);
      if (c == kEndOfData) {
        failure.Ended(PixelsFrom(out, end));
        return false;
      }
      word |= CodeWordByte(k, static_cast<std::uint8_t>(c));
    }
    if (!Put(codes, word, length, out, end, failure)) return false;
  }
  return true;
}

// Codes of kLength characters, straight through. A quote ends the string: the
// reader takes over, the quote a character of the code.
template <std::size_t kLength, typename Bytes>
[[nodiscard]] bool DecodeStraight(Bytes bytes, const TrueColorCodes& codes, std::uint8_t* out,
                                  std::uint8_t* end, RowDecodeFailure& failure) {
  const TrueColorPixel* const direct = codes.direct();
  std::uint8_t byte = 0;
  for (; out != end; out += kPixelBytes) {
    std::uint64_t word = 0;
    std::size_t slot = 0;
    for (std::size_t k = 0; k < kLength; ++k) {
      if (!bytes.Take(byte)) [[unlikely]] {
        failure.Ended(PixelsFrom(out, end));
        return false;
      }
      if (byte == kQuote) [[unlikely]] {
        XpmInString = 0;
        word |= CodeWordByte(k, byte);
        return DecodeThroughReader(bytes.Reader(), kLength, codes, word, k + 1, out, end, failure);
      }
      if constexpr (kLength <= 2) {
        slot = slot * 256 + byte;
      } else {
        word |= CodeWordByte(k, byte);
      }
    }
    if constexpr (kLength <= 2) {
      const TrueColorPixel pixel = direct[slot];
      if (pixel == kNoTrueColorPixel) [[unlikely]] {
        word = CodeWordByte(0, static_cast<std::uint8_t>(kLength == 1 ? slot : slot >> 8));
        if (kLength == 2) word |= CodeWordByte(1, static_cast<std::uint8_t>(slot));
        failure.Undefined(PixelsFrom(out, end), word, kLength);
        return false;
      }
      std::memcpy(out, &pixel, kPixelBytes);
    } else {
      if (!Put(codes, word, kLength, out, end, failure)) [[unlikely]] {
        return false;
      }
    }
  }
  (void)bytes.Reader();
  return true;
}

template <typename Bytes>
[[nodiscard]] bool DecodeStraight(Bytes bytes, std::size_t length, const TrueColorCodes& codes,
                                  std::uint8_t* row, std::uint8_t* end,
                                  RowDecodeFailure& failure) {
  switch (length) {
    case 1:
      return DecodeStraight<1>(bytes, codes, row, end, failure);
    case 2:
      return DecodeStraight<2>(bytes, codes, row, end, failure);
    case 3:
      return DecodeStraight<3>(bytes, codes, row, end, failure);
    case 4:
      return DecodeStraight<4>(bytes, codes, row, end, failure);
    case 5:
      return DecodeStraight<5>(bytes, codes, row, end, failure);
    case 6:
      return DecodeStraight<6>(bytes, codes, row, end, failure);
    default:
      return DecodeStraight<7>(bytes, codes, row, end, failure);
  }
}

// With blocks, a row read straight whose characters the buffer holds at once
// is decoded from there with no test of the buffer's end per byte.
template <typename Source>
[[nodiscard]] bool DecodeCodes(Source source, std::size_t length, const TrueColorCodes& codes,
                               std::uint8_t* row, std::uint8_t* end, RowDecodeFailure& failure) {
  if (XpmInString != 1 || XpmPushback != kNoPushback) {
    return DecodeThroughReader(source, length, codes, 0, 0, row, end, failure);
  }
  if constexpr (Source::kBlocks) {
    XpmReadBuffer& buffer = *source.buffer;
    if (buffer.Hold(PixelsFrom(row, end) * length)) {
      return DecodeStraight(XpmHeldRun{buffer.next, &buffer}, length, codes, row, end, failure);
    }
  }
  return DecodeStraight(source, length, codes, row, end, failure);
}

}  // namespace

template <typename Source>
bool XpmDecodeTrueColorRow(Source source, std::size_t length, std::size_t width,
                           const TrueColorCodes& codes, std::uint8_t* row,
                           RowDecodeFailure& failure) {
  failure = RowDecodeFailure{};
  std::uint8_t* const end = row + width * kPixelBytes;
  if (!DecodeCodes(source, length, codes, row, end, failure)) {
    failure.code = width - failure.remaining;
    return false;
  }
  XpmSkipRestOfString(source);
  return true;
}

template bool XpmDecodeTrueColorRow(XpmByteReads source, std::size_t length, std::size_t width,
                                    const TrueColorCodes& codes, std::uint8_t* row,
                                    RowDecodeFailure& failure);
template bool XpmDecodeTrueColorRow(XpmBlockReads source, std::size_t length, std::size_t width,
                                    const TrueColorCodes& codes, std::uint8_t* row,
                                    RowDecodeFailure& failure);

}  // namespace Quillon::Kernel::Codecs
