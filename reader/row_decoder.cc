// SPDX-License-Identifier: MIT
// A row string is read straight through: from the moment the character reader
// has handed out the row's opening quote it stands inside a string literal
// with nothing pushed back, and there every byte is a character as read, so
// the loop below calls the host's Read itself, builds each code in registers
// and looks it up, with no per-byte reader state to test or keep. The reader's
// state lives in thread-local variables; the loop touches them only when it
// leaves the string, so a pixel costs no thread-local access, not even in a
// shared module, where such an access may be a call into the dynamic loader.
//
// A quote among the pixels (a code may hold one, and a row that is too short
// runs into its closing quote) ends the string: from there on every character
// goes through the full reader, where a slash may open a comment. The full
// reader also serves a row the reader does not start inside a string (a quote
// taken into an earlier code, key or value puts it out of step).
#include "reader/row_decoder.h"

#include <utility>

#include "reader/char_reader.h"
#include "reader/code_index.h"
#include "reader/code_table.h"

namespace Quillon::Kernel::Codecs {
namespace {

using Quillon::Xpm::CodeEntry;
using Quillon::Xpm::CodeKey;
using Quillon::Xpm::CodeWordByte;

// The highest ordinal of a color line; the index's kCodeIndexNone lies above.
constexpr std::uint32_t kOrdinalMax = 0xFF;
static_assert(Quillon::Xpm::kCodeIndexNone > kOrdinalMax);

// The failures, at the code of row byte `out` of a row that ends at `end`.
[[gnu::noinline, gnu::cold]] void DataEnded(RowDecodeFailure& failure, const std::uint8_t* out,
                                            const std::uint8_t* end) noexcept {
  failure.Ended(static_cast<std::size_t>(end - out));
}

[[gnu::noinline, gnu::cold]] void Undefined(RowDecodeFailure& failure, const std::uint8_t* out,
                                            const std::uint8_t* end, std::uint64_t word,
                                            std::size_t length) noexcept {
  failure.Undefined(static_cast<std::size_t>(end - out), word, length);
}

// Reads the characters `k` to length - 1 of the code of row byte `out` with
// the full reader and looks the code up; `key` holds the characters before.
// A zero byte ends a code as text (`ended`): the characters after it are read
// and dropped. Null, with `failure` set, when the data ends or no color line
// defined the code.
template <typename Source>
[[nodiscard]] const CodeEntry* ReadRestOfCode(Source source, CodeEntry* const* heads, CodeKey key, std::size_t k,
                                              std::size_t length, bool ended,
                                              const std::uint8_t* out, const std::uint8_t* end,
                                              RowDecodeFailure& failure) {
  for (; k < length; ++k) {
    const std::int32_t c = XpmReadChar(source);
    if (c == kEndOfData) {
      DataEnded(failure, out, end);
      return nullptr;
    }
    ended = ended || c == 0;
    if (!ended) key.Add(k, static_cast<std::uint8_t>(c));
  }
  const CodeEntry* entry = Quillon::Xpm::CodeTableFind(heads, key);
  if (entry == nullptr) Undefined(failure, out, end, key.word, length);
  return entry;
}

// The codes of row bytes `out` to `end` - 1 through the full reader.
template <typename Source>
[[nodiscard]] bool DecodeThroughReader(Source source, CodeEntry* const* heads, std::size_t length,
                                       std::uint8_t* out, std::uint8_t* end,
                                       RowDecodeFailure& failure) {
  for (; out != end; ++out) {
    const CodeEntry* entry =
        ReadRestOfCode(source, heads, CodeKey{}, 0, length, false, out, end, failure);
    if (entry == nullptr) return false;
    *out = entry->index;
  }
  return true;
}

// The code of row byte `out` met a quote as its character `k`, read straight
// through: the string has ended. The reader takes over for the rest of the
// code and of the row; `key` holds the characters before the quote.
template <typename Source>
[[nodiscard, gnu::noinline]] bool LeaveString(Source source, CodeEntry* const* heads, CodeKey key,
                                              std::size_t k,
                                              bool ended, std::size_t length, std::uint8_t* out,
                                              std::uint8_t* end, RowDecodeFailure& failure) {
  XpmInString = 0;
  if (!ended) key.Add(k, kQuote);
  const CodeEntry* entry =
      ReadRestOfCode(source, heads, key, k + 1, length, ended, out, end, failure);
  if (entry == nullptr) return false;
  *out = entry->index;
  return DecodeThroughReader(source, heads, length, out + 1, end, failure);
}

// Runs step(out) for every byte `out` of row[0] to row[codes - 1] in turn,
// `kTurn` steps to a turn of the loop, until a step answers false. The
// per-pixel path is a handful of instructions around two calls (the host's
// Read and its return), so the loop's own taken branch weighs: a core
// redirects its fetch at every taken branch, and unrolling leaves fewer of
// them a byte. The one- and two-character loops take four pixels a turn:
// with the index, a pixel's own work is one load and one test, and four a
// turn measured faster than two at one character a pixel (0.98x the floor
// against 0.83x in the same run). True when every step went on.
template <std::size_t kTurn, typename Step>
[[nodiscard, gnu::always_inline]] inline bool EachCode(std::uint8_t* out, std::uint8_t* end,
                                                       Step step) {
  const auto turn = [&]<std::size_t... k>(std::index_sequence<k...>) {
    return (step(out + k) && ...);
  };
  // The end of the whole turns, so that a turn's test is one comparison.
  const auto count = static_cast<std::size_t>(end - out);
  std::uint8_t* const turns_end = out + (count - count % kTurn);
  for (; out != turns_end; out += kTurn) {
    if (!turn(std::make_index_sequence<kTurn>{})) [[unlikely]] {
      return false;
    }
  }
  for (; out != end; ++out) {
    if (!step(out)) [[unlikely]] {
      return false;
    }
  }
  return true;
}

// The ordinal of a code of one or two characters from the table: the code's
// word and bucket built from its bytes, a second byte counting only after a
// non-zero first (a zero first byte makes the code the empty text), through
// a mask rather than a branch. kCodeIndexNone when no color line defined it.
[[nodiscard, gnu::noinline]] std::uint32_t OrdinalFromTable(CodeEntry* const* heads,
                                                            std::uint32_t first,
                                                            std::uint32_t second) noexcept {
  second &= 0u - static_cast<std::uint32_t>(first != 0);
  const std::uint32_t bucket = Quillon::Xpm::CodeBucketOfShortSum(first + second);
  const std::uint64_t word = CodeWordByte(0, static_cast<std::uint8_t>(first)) |
                             CodeWordByte(1, static_cast<std::uint8_t>(second));
  const CodeEntry* entry = Quillon::Xpm::CodeTableFindIn(heads, bucket, word);
  return entry != nullptr ? entry->index : Quillon::Xpm::kCodeIndexNone;
}

// One-character codes: every byte is its own slot of the index, and one test
// of the slot passes the usual pixel. The rest (a quote, a byte of 128 or
// more, a code no color line defined) is told apart after it.
template <typename Bytes>
[[nodiscard]] bool DecodeOneCharCodes(Bytes bytes, CodeEntry* const* heads,
                                      const std::uint16_t* index, std::uint8_t* row,
                                      std::uint8_t* end, RowDecodeFailure& failure) {
  std::uint8_t byte = 0;
  bool result = false;
  const bool straight = EachCode<4>(row, end, [&](std::uint8_t* out) {
    if (!bytes.Take(byte)) [[unlikely]] {
      DataEnded(failure, out, end);
      return false;
    }
    std::uint32_t ordinal = index[byte];
    if (ordinal > kOrdinalMax) [[unlikely]] {
      if (byte == kQuote) {
        result = LeaveString(bytes.Reader(), heads, CodeKey{}, 0, false, 1, out, end, failure);
        return false;
      }
      ordinal = OrdinalFromTable(heads, byte, 0);
      if (ordinal > kOrdinalMax) {
        Undefined(failure, out, end, CodeWordByte(0, byte), 1);
        return false;
      }
    }
    *out = static_cast<std::uint8_t>(ordinal);
    return true;
  });
  if (straight) {
    (void)bytes.Reader();
    return true;
  }
  return result;
}

// How a row's decoding that left the straight path ended.
enum class Left : std::uint8_t { No, Decoded, Failed };

// The rest of a two-character code that the index did not answer, from
// DecodeTwoCharCodes: a quote in either place ends the string and hands the
// rest of the row to the reader (`left` says how that went), any other code
// is looked up in the table. The code's ordinal, or kCodeIndexNone when the
// straight path stops here (`failure` set unless the row was decoded).
// Out of line, so that the per-pixel loop stays as small as it was before
// loads told why they failed (its code inlined made that loop 2x slower).
template <typename Source>
[[nodiscard, gnu::noinline]] std::uint32_t TwoCharCodeOffIndex(
    Source source, CodeEntry* const* heads, const std::uint8_t (&bytes)[2], std::uint8_t* out,
    std::uint8_t* end, RowDecodeFailure& failure, Left& left) {
  const std::uint32_t first = bytes[0];
  const std::uint32_t second = bytes[1];
  if (first == kQuote || second == kQuote) {
    CodeKey key;
    bool decoded = false;
    if (first == kQuote) {
      XpmPushback = static_cast<std::int32_t>(second);
      decoded = LeaveString(source, heads, key, 0, false, 2, out, end, failure);
    } else {
      key.Add(0, bytes[0]);
      decoded = LeaveString(source, heads, key, 1, first == 0, 2, out, end, failure);
    }
    left = decoded ? Left::Decoded : Left::Failed;
    return Quillon::Xpm::kCodeIndexNone;
  }
  const std::uint32_t ordinal = OrdinalFromTable(heads, first, second);
  if (ordinal > kOrdinalMax) {
    Undefined(failure, out, end, CodeWordByte(0, bytes[0]) | CodeWordByte(1, bytes[1]), 2);
  }
  return ordinal;
}

// Two-character codes, palette or byte-coded. The two bytes land side by
// side, so nothing but their address stays in a register across the calls.
// A quote in either place has a slot of none, which sends the code past the
// usual case as a code no color line defined does. A quote as the first byte
// ended the string before the second: that byte, read straight, goes back to
// the reader as its one byte of lookahead, so that it gets the treatment of
// a byte outside a string (a slash there may open a comment).
template <typename Bytes>
[[nodiscard]] bool DecodeTwoCharCodes(Bytes source, CodeEntry* const* heads,
                                      const std::uint16_t* index, std::uint8_t* row,
                                      std::uint8_t* end, RowDecodeFailure& failure) {
  std::uint8_t bytes[2] = {};
  std::uint8_t* stopped = nullptr;  // where the data ended, if it did
  Left left = Left::No;             // the string ended among the pixels
  const bool straight = EachCode<4>(row, end, [&](std::uint8_t* out) {
    // Data that ends after the first byte, after a quote too, leaves the
    // code without its second character, as the reader would.
    if (!source.Take(bytes[0]) || !source.Take(bytes[1])) [[unlikely]] {
      stopped = out;
      return false;
    }
    const std::uint32_t first = bytes[0];
    const std::uint32_t second = bytes[1];
    std::uint32_t ordinal = Quillon::Xpm::CodeIndexCovers(first, second)
                                ? index[Quillon::Xpm::CodeIndexSlot(first, second)]
                                : Quillon::Xpm::kCodeIndexNone;
    if (ordinal > kOrdinalMax) [[unlikely]] {
      ordinal = TwoCharCodeOffIndex(source.Reader(), heads, bytes, out, end, failure, left);
      if (ordinal > kOrdinalMax) return false;
    }
    *out = static_cast<std::uint8_t>(ordinal);
    return true;
  });
  if (straight) {
    (void)source.Reader();
    return true;
  }
  if (stopped != nullptr) DataEnded(failure, stopped, end);
  return left == Left::Decoded;
}

// Codes of three to seven characters, and any code when there is no index.
template <typename Bytes>
[[nodiscard]] bool DecodeLongCodes(Bytes bytes, CodeEntry* const* heads, std::size_t length,
                                   std::uint8_t* row, std::uint8_t* end,
                                   RowDecodeFailure& failure) {
  std::uint8_t byte = 0;
  for (std::uint8_t* out = row; out != end; ++out) {
    CodeKey key;
    bool ended = false;
    for (std::size_t k = 0; k < length; ++k) {
      if (!bytes.Take(byte)) [[unlikely]] {
        DataEnded(failure, out, end);
        return false;
      }
      if (byte == kQuote) [[unlikely]] {
        return LeaveString(bytes.Reader(), heads, key, k, ended, length, out, end, failure);
      }
      ended = ended || byte == 0;
      if (!ended) key.Add(k, byte);
    }
    const CodeEntry* entry = Quillon::Xpm::CodeTableFind(heads, key);
    if (entry == nullptr) [[unlikely]] {
      Undefined(failure, out, end, key.word, length);
      return false;
    }
    *out = entry->index;
  }
  (void)bytes.Reader();
  return true;
}

// The row's codes from inside its string, nothing pushed back.
template <typename Bytes>
[[nodiscard]] bool DecodeStraight(Bytes bytes, CodeEntry* const* heads, const std::uint16_t* index,
                                  std::size_t length, std::uint8_t* row, std::uint8_t* end,
                                  RowDecodeFailure& failure) {
  if (index != nullptr && length == 1) {
    return DecodeOneCharCodes(bytes, heads, index, row, end, failure);
  }
  if (index != nullptr && length == 2) {
    return DecodeTwoCharCodes(bytes, heads, index, row, end, failure);
  }
  return DecodeLongCodes(bytes, heads, length, row, end, failure);
}

// With blocks, a row read straight whose characters the buffer holds at once
// is decoded from there with no test of the buffer's end per byte.
template <typename Source>
[[nodiscard]] bool DecodeCodes(Source source, CodeEntry* const* heads, const std::uint16_t* index,
                               std::size_t length, std::uint8_t* row, std::uint8_t* end,
                               RowDecodeFailure& failure) {
  if (XpmInString != 1 || XpmPushback != kNoPushback) {
    return DecodeThroughReader(source, heads, length, row, end, failure);
  }
  if constexpr (Source::kBlocks) {
    XpmReadBuffer& buffer = *source.buffer;
    if (buffer.Hold(static_cast<std::size_t>(end - row) * length)) {
      return DecodeStraight(XpmHeldRun{buffer.next, &buffer}, heads, index, length, row, end,
                            failure);
    }
  }
  return DecodeStraight(source, heads, index, length, row, end, failure);
}

}  // namespace

template <typename Source>
bool XpmDecodeRow(Source source, std::size_t length, std::size_t codes,
                  const std::uint16_t* index, std::uint8_t* row, RowDecodeFailure& failure) {
  failure = RowDecodeFailure{};
  // Only CodeTableCreate and CodeTableDestroy change the heads.
  CodeEntry* const* heads = Quillon::Xpm::CodeTableHeads;
  if (heads == nullptr) return false;
  if (!DecodeCodes(source, heads, index, length, row, row + codes, failure)) {
    failure.code = codes - failure.remaining;
    return false;
  }
  XpmSkipRestOfString(source);
  return true;
}

template bool XpmDecodeRow(XpmByteReads source, std::size_t length, std::size_t codes,
                           const std::uint16_t* index, std::uint8_t* row,
                           RowDecodeFailure& failure);
template bool XpmDecodeRow(XpmBlockReads source, std::size_t length, std::size_t codes,
                           const std::uint16_t* index, std::uint8_t* row,
                           RowDecodeFailure& failure);

}  // namespace Quillon::Kernel::Codecs
