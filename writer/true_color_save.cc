// SPDX-License-Identifier: MIT
// The ordinary true-color save. The first pass reads every row and numbers
// the distinct colors in the order they first appear (at 32 bits, every pixel
// of alpha below 128 is one "transparent" color); the values line, its
// numbers one space apart, then gives their number and the fewest characters
// per pixel that the 92-character alphabet allows (1 up to 92 colors, 2 up to 8,464, 3 up to
// 778,688, 4 for the rest: 2^24 colors and "None" need no more), and each color line gives its
// color as #rrggbb, which every reader takes exactly. The second pass reads the rows again and
// writes each pixel's code.
//
// Only the color index and the host's one row are held, never the image. A
// host whose second pass differs from its first would get a file that is not
// the image it was asked to save: a pixel whose color the first pass never
// saw ends the save at once, and a digest of both passes' colors, pixel by
// pixel, is compared before the last row is closed.
#include "writer/true_color_save.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quillon-xpm/codec/codec.h"
#include "writer/color_index.h"

namespace Quillon::Kernel::Codecs {
namespace {

constexpr std::uint32_t kBase = kTrueColorAlphabet.size();
static_assert(kBase == 92);
// Four characters number every key; two never reach 65535, the color field
// that the byte-coded form announces with two characters per pixel.
static_assert(std::uint64_t{kBase} * kBase * kBase * kBase >= ColorIndex::kMaxKeys);
static_assert(kBase * kBase < 0xFFFFu);
constexpr std::uint32_t kMaxCharsPerPixel = 4;

constexpr std::uint32_t kNoneColorKey = (std::uint32_t{XpmNoneColor.rgbRed} << 16) |
                                        (std::uint32_t{XpmNoneColor.rgbGreen} << 8) |
                                        XpmNoneColor.rgbBlue;
// Matches no key.
constexpr std::uint32_t kNoKey = ~std::uint32_t{0};

[[nodiscard]] constexpr std::uint32_t CharsPerPixel(std::uint32_t colors) noexcept {
  std::uint32_t chars = 1;
  for (std::uint64_t reach = kBase; reach < colors; reach *= kBase) ++chars;
  return chars;
}

// The code of color `ordinal`: the ordinal times 93, modulo 92^chars, in
// base 92, most significant digit first. As 93 shares no factor with 92 the
// codes stay distinct, and where counting would change only the last
// character from one color to the next, every character changes with the
// lowest digits: the string hashes of other readers then spread the codes
// (libXpm reads 60,000 colors of three characters in 0.03 s, against 3.5 s
// when they count up), and one-character codes are the alphabet in order.
// The characters are the bytes of the word in memory.
[[nodiscard]] std::uint32_t CodeOf(std::uint32_t ordinal, std::uint32_t chars) noexcept {
  std::uint64_t modulus = 1;
  for (std::uint32_t i = 0; i < chars; ++i) modulus *= kBase;
  auto digits = static_cast<std::uint32_t>(std::uint64_t{ordinal} * (kBase + 1) % modulus);
  std::array<char, kMaxCharsPerPixel> code{};
  for (std::uint32_t i = chars; i-- > 0;) {
    code[i] = kTrueColorAlphabet[digits % kBase];
    digits /= kBase;
  }
  std::uint32_t word = 0;
  std::memcpy(&word, code.data(), sizeof word);
  return word;
}

// The key of one pixel: 0x00RRGGBB, or the transparent key for a 32-bit
// pixel of alpha below 128 and for the color `as_none`.
template <std::size_t kBytes, bool kBgr>
[[nodiscard]] inline std::uint32_t PixelKey(const std::uint8_t* pixel,
                                            std::uint32_t as_none) noexcept {
  if constexpr (kBytes == 4) {
    if (pixel[3] < 128) return ColorIndex::kTransparentKey;
  }
  const std::uint32_t red = pixel[kBgr ? 2 : 0];
  const std::uint32_t blue = pixel[kBgr ? 0 : 2];
  const std::uint32_t key = (red << 16) | (std::uint32_t{pixel[1]} << 8) | blue;
  return key == as_none ? ColorIndex::kTransparentKey : key;
}

// Each pixel's key in turn, folded into the digest of the pass.
[[nodiscard]] inline std::uint64_t Fold(std::uint64_t digest, std::uint32_t key) noexcept {
  return (digest ^ key) * 0x100000001B3ull;
}

constexpr std::uint64_t kDigestStart = 0xCBF29CE484222325ull;

template <std::size_t kBytes, bool kBgr>
[[nodiscard, gnu::noinline]] bool LearnRow(ColorIndex& index, const std::uint8_t* row,
                                           std::int32_t width, std::uint32_t as_none,
                                           std::uint64_t& digest) {
  std::uint64_t folded = digest;
  for (std::int32_t x = 0; x < width; ++x, row += kBytes) {
    const std::uint32_t key = PixelKey<kBytes, kBgr>(row, as_none);
    if (!index.Add(key)) return false;
    folded = Fold(folded, key);
  }
  digest = folded;
  return true;
}

// Kept out of line, so that the loop keeps the host's Write, the stream and
// the index in registers.
template <std::size_t kBytes, bool kBgr>
[[nodiscard, gnu::noinline]] ResultCode WriteRow(const Output& out, const ColorIndex& index,
                                                 std::uint32_t chars, const std::uint8_t* row,
                                                 std::int32_t width, std::uint32_t as_none,
                                                 std::uint64_t& digest) {
  std::uint64_t folded = digest;
  std::uint32_t last_key = kNoKey;
  std::uint32_t code = 0;
  char piece[kMaxCharsPerPixel];
  for (std::int32_t x = 0; x < width; ++x, row += kBytes) {
    const std::uint32_t key = PixelKey<kBytes, kBgr>(row, as_none);
    if (key != last_key) {
      if (!index.Find(key, code)) return ResultCode::ErrorFileFormat;
      last_key = key;
    }
    folded = Fold(folded, key);
    std::memcpy(piece, &code, sizeof piece);
    if (!out.Put(piece, chars)) return ResultCode::ErrorFileWrite;
  }
  digest = folded;
  return ResultCode::Success;
}

// The color lines in the order of the ordinals; then every color's value in
// the index is its code.
[[nodiscard]] ResultCode WriteColorLines(const Output& out, ColorIndex& index,
                                         std::uint32_t chars) {
  const ColorIndex::Walk walk = index.VisitInOrder([&](std::uint32_t key, std::uint32_t ordinal) {
    const std::uint32_t code = CodeOf(ordinal, chars);
    char piece[kMaxCharsPerPixel];
    std::memcpy(piece, &code, sizeof piece);
    Line line;
    line.Char('"').Text({piece, chars}).Text(" c ");
    if (key == ColorIndex::kTransparentKey) {
      line.Text("None");
    } else {
      line.Char('#')
          .Hex(static_cast<std::uint8_t>(key >> 16))
          .Hex(static_cast<std::uint8_t>(key >> 8))
          .Hex(static_cast<std::uint8_t>(key));
    }
    return out.Put(line.Text("\",\n"));
  });
  if (walk == ColorIndex::Walk::kNoMemory) return ResultCode::ErrorNoMemory;
  if (walk == ColorIndex::Walk::kStopped || !out.Put(kPixelsComment)) {
    return ResultCode::ErrorFileWrite;
  }
  index.RenumberValues([chars](std::uint32_t ordinal) { return CodeOf(ordinal, chars); });
  return ResultCode::Success;
}

template <std::size_t kBytes, bool kBgr>
[[nodiscard]] ResultCode WriteImage(const Output& out, HostRows& rows, const BitmapHandle& bitmap,
                                    std::string_view array_name, std::uint32_t as_none) {
  const std::int32_t width = bitmap.Width;
  const std::int32_t height = bitmap.Height;
  ColorIndex index;
  std::uint64_t first = kDigestStart;
  for (std::int32_t line = 0; line < height; ++line) {
    const std::uint8_t* row = rows.Get(BitmapRow(bitmap, line));
    if (row == nullptr) return ResultCode::ErrorFileFormat;
    if (!LearnRow<kBytes, kBgr>(index, row, width, as_none, first)) {
      return ResultCode::ErrorNoMemory;
    }
  }

  const std::uint32_t chars = CharsPerPixel(index.Count());
  if (!WriteHeader(out, array_name, bitmap, index.Count(), chars, ValuesLayout::kCompact)) {
    return ResultCode::ErrorFileWrite;
  }
  if (const ResultCode result = WriteColorLines(out, index, chars);
      result != ResultCode::Success) {
    return result;
  }

  std::uint64_t second = kDigestStart;
  for (std::int32_t line = 0; line < height; ++line) {
    if (!out.Put(kRowOpen)) return ResultCode::ErrorFileWrite;
    const std::uint8_t* row = rows.Get(BitmapRow(bitmap, line));
    if (row == nullptr) return ResultCode::ErrorFileFormat;
    if (const ResultCode result =
            WriteRow<kBytes, kBgr>(out, index, chars, row, width, as_none, second);
        result != ResultCode::Success) {
      return result;
    }
    if (line + 1 < height && !out.Put(kRowSeparator)) return ResultCode::ErrorFileWrite;
  }
  return second == first ? ResultCode::Success : ResultCode::ErrorFileFormat;
}

}  // namespace

ResultCode XpmWriteTrueColorImage(const Output& out, HostRows& rows, const BitmapHandle& bitmap,
                                  std::string_view array_name, TrueColorChoices choices) {
  const std::uint32_t as_none = choices.none_color_is_none ? kNoneColorKey : kNoKey;
  const bool four = bitmap.BitsPerPixel == 32;
  if (choices.bgr) {
    return four ? WriteImage<4, true>(out, rows, bitmap, array_name, as_none)
                : WriteImage<3, true>(out, rows, bitmap, array_name, as_none);
  }
  return four ? WriteImage<4, false>(out, rows, bitmap, array_name, as_none)
              : WriteImage<3, false>(out, rows, bitmap, array_name, as_none);
}

}  // namespace Quillon::Kernel::Codecs
