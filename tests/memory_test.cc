// SPDX-License-Identifier: MIT
// The codec's own heap during a load and a save, counted by the test
// allocator. Everything the host side needs (the text, the open stream, the
// bitmap, the save's row buffer) exists before the counting starts and the
// host callbacks allocate nothing, so the peak is the codec's alone: for a
// load, the row buffer and a small constant whatever the height; for a save,
// a constant whatever the size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/codec/result_code.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/stream.h"
#include "tests/support/alloc_fail.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Kernel::BitmapHandle;
using Quillon::Kernel::RgbQuad;
using Quillon::Testing::AllocationScope;
using Quillon::Testing::AllocationStats;

constexpr std::size_t kLoadOverheadMax = 64 * 1024;
// Two-character codes are the writer's only heap block: 2 x 256 + 1 bytes.
constexpr std::size_t kSaveHeapMax = 513;

constexpr std::string_view kDigits =
    ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string Code(std::uint32_t k, std::size_t chars) {
  return chars == 1 ? std::string{kDigits[k]} : std::string{kDigits[k / 64], kDigits[k % 64]};
}

[[nodiscard]] std::uint8_t PixelByte(std::int32_t x, std::int32_t y, std::uint32_t modulus) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(x * 7 + y * 3) % modulus);
}

// An XPM text and the sum of the bytes its rows decode to.
struct Input {
  std::string text;
  std::uint64_t byte_sum = 0;
};

// Palette mode (`colors` at most 256, `chars` 1 or 2) or, with `byte_coded`,
// the 24-bit byte-coded form: 256 color lines and three codes a pixel.
Input MakeInput(std::int32_t width, std::int32_t height, std::uint32_t colors, std::size_t chars,
                bool byte_coded) {
  Input input;
  const std::uint32_t lines = byte_coded ? 256 : colors;
  input.text = "/* XPM */\nstatic char *m[] = {\n\"" + std::to_string(width) + " " +
               std::to_string(height) + " " + std::to_string(byte_coded ? 16777215u : colors) +
               " " + std::to_string(chars) + "\",\n";
  for (std::uint32_t k = 0; k < lines; ++k) {
    input.text +=
        "\"" + Code(k, chars) + " c #" + std::string(6, "0123456789ABCDEF"[k % 16]) + "\",\n";
  }
  const std::int32_t codes_per_pixel = byte_coded ? 3 : 1;
  for (std::int32_t y = 0; y < height; ++y) {
    input.text += '"';
    for (std::int32_t x = 0; x < width * codes_per_pixel; ++x) {
      const std::uint8_t value = PixelByte(x, y, lines);
      input.text += Code(value, chars);
      input.byte_sum += value;
    }
    input.text += y + 1 < height ? "\",\n" : "\"\n};\n";
  }
  return input;
}

// Redirects over a stream opened before the measured scope: Open hands it
// out and Close finishes it without releasing it, so the host's stream
// object never enters the count.
KernelCodecsRedirects PreparedRedirects(KernelStream* stream) {
  KernelCodecsRedirects redirects;
  redirects.pContext = stream;
  redirects.Open = [](void* context, const wchar_t*, FileMode, FileAccess,
                      FileShare) -> KernelStream* { return static_cast<KernelStream*>(context); };
  redirects.Read = Quillon::Host::StreamRead;
  redirects.Write = Quillon::Host::StreamWrite;
  redirects.Seek = Quillon::Host::StreamSeek;
  redirects.Close = [](KernelStream* stream) { return stream->Finish(); };
  return redirects;
}

// What the row callback saw; it allocates nothing.
struct RowTally {
  std::size_t row_bytes = 0;
  std::int32_t rows = 0;
  std::uint64_t byte_sum = 0;
};

std::int32_t TallyRow(FILEINFO*, BitmapHandle*, std::uint8_t* pRow, std::uint32_t, std::int32_t,
                      std::int32_t, void* pUserData) {
  auto* tally = static_cast<RowTally*>(pUserData);
  for (std::size_t i = 0; i < tally->row_bytes; ++i) tally->byte_sum += pRow[i];
  ++tally->rows;
  return 1;
}

struct LoadMeasure {
  std::int32_t result = 0;
  RowTally tally;
  AllocationStats stats;
};

LoadMeasure MeasureLoad(const Input& input, std::size_t row_bytes) {
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(input.text.data()), input.text.size());
  const std::unique_ptr<KernelStream> stream(Quillon::Host::OpenMemoryReader(bytes));
  const KernelCodecsRedirects redirects = PreparedRedirects(stream.get());
  Bitmap bitmap;
  FILEINFO info;
  LoadMeasure measure;
  measure.tally.row_bytes = row_bytes;
  LOADDISPATCH request = Quillon::Host::MakeLoadRecord(L"memory.xpm", &redirects, &bitmap, &info,
                                                       TallyRow, &measure.tally);
  Codec codec;
  {
    const AllocationScope scope;
    measure.result = codec.fltLoad(&request);
    measure.stats = scope.Stats();
  }
  return measure;
}

struct LoadCase {
  const char* name;
  std::int32_t width;
  std::uint32_t colors;
  std::size_t chars;
  bool byte_coded;
  std::int32_t tall;  // loaded at 16 rows and at this many
};

constexpr LoadCase kLoadCases[] = {
    {"Narrow4Colors1Char", 16, 4, 1, false, 20000},
    {"Wide256Colors2Chars", 4000, 256, 2, false, 100},
    {"ByteCoded24Bit", 300, 0, 2, true, 3000},
};
constexpr std::int32_t kShort = 16;

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadMemory : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadMemory, HeapIsTheRowBufferAndASmallConstantWhateverTheHeight) {
  const LoadCase& c = GetParam();
  const std::size_t row_bytes = static_cast<std::size_t>(c.width) * (c.byte_coded ? 3 : 1);
  AllocationStats short_load;
  for (const std::int32_t height : {kShort, c.tall}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << height);
    const Input input = MakeInput(c.width, height, c.colors, c.chars, c.byte_coded);
    const LoadMeasure load = MeasureLoad(input, row_bytes);
    ASSERT_EQ(load.result, ToInt(ResultCode::Success));
    EXPECT_EQ(load.tally.rows, height);
    EXPECT_EQ(load.tally.byte_sum, input.byte_sum);
    EXPECT_GE(load.stats.peak_bytes, row_bytes);
    EXPECT_LT(load.stats.peak_bytes - row_bytes, kLoadOverheadMax);
    EXPECT_EQ(load.stats.live_bytes, 0u);
    // More rows take neither more memory nor more allocations.
    if (height == kShort) {
      short_load = load.stats;
    } else {
      EXPECT_EQ(load.stats.peak_bytes, short_load.peak_bytes);
      EXPECT_EQ(load.stats.nothrow_calls, short_load.nothrow_calls);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LoadMemory, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) {
                           return std::string(info.param.name);
                         });

// A write stream that counts what it is given and keeps none of it: its
// window is a fixed buffer, reused whenever it fills.
class CountingSink final : public KernelStream {
 public:
  CountingSink() { Rewind(); }
  std::uint32_t ReadSlow(std::uint8_t*, std::uint32_t) override { return 0; }
  std::uint32_t WriteSlow(const char*, std::uint32_t length) override {
    counted_ += static_cast<std::size_t>(write_next - window_);
    Rewind();
    counted_ += length;
    return length;
  }
  std::int64_t Seek(std::int64_t, SeekOrigin) override { return 0; }
  bool Finish() override {
    counted_ += static_cast<std::size_t>(write_next - window_);
    Rewind();
    return true;
  }
  [[nodiscard]] std::size_t counted() const { return counted_; }

 private:
  void Rewind() {
    write_next = window_;
    write_limit = window_ + sizeof window_;
  }
  char window_[4096] = {};
  std::size_t counted_ = 0;
};

// The save delegates over a row buffer the test sized beforehand; pUserData
// is the SaveRows.
struct SaveRows {
  const Bitmap* bitmap = nullptr;
  std::vector<std::uint8_t> row;
};

std::int32_t InitRows(BitmapHandle* pBitmap, BitmapHandle** ppSaveBitmap, std::int32_t,
                      std::uint32_t*, std::uint8_t** ppRowBuffer, std::int32_t, FILESAVECALLBACK,
                      void* pUserData, SAVEFILESTRUCT** ppSaveFile) {
  *ppSaveBitmap = pBitmap;
  *ppRowBuffer = static_cast<SaveRows*>(pUserData)->row.data();
  *ppSaveFile = nullptr;
  return 1;
}

std::int32_t GetRow(BitmapHandle*, BitmapHandle*, std::uint8_t* pRowBuffer, std::uint32_t uRow,
                    std::int32_t, std::uint32_t, FILESAVECALLBACK, void* pUserData,
                    SAVEFILESTRUCT*) {
  const Bitmap& bitmap = *static_cast<SaveRows*>(pUserData)->bitmap;
  const std::uint8_t* source = bitmap.Row(static_cast<std::int32_t>(uRow));
  std::copy(source, source + bitmap.RowBytes(), pRowBuffer);
  return 1;
}

void CleanRows(BitmapHandle*, BitmapHandle*& pSaveBitmap, std::uint32_t&, std::uint8_t*& pRowBuffer,
               SAVEFILESTRUCT*& pSaveFile) {
  pSaveBitmap = nullptr;
  pRowBuffer = nullptr;
  pSaveFile = nullptr;
}

struct SaveMeasure {
  std::int32_t result = 0;
  std::size_t written = 0;
  AllocationStats stats;
};

SaveMeasure MeasureSave(std::int32_t bits, std::int32_t width, std::int32_t height) {
  Bitmap bitmap;
  SaveMeasure measure;
  if (!bitmap.Allocate(bits, width, height)) return measure;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < bitmap.RowBytes(); ++i) {
      bitmap.Row(y)[i] = PixelByte(static_cast<std::int32_t>(i), y, 256);
    }
  }
  if (bits == 8) {
    std::vector<RgbQuad> palette(256);
    for (std::size_t k = 0; k < palette.size(); ++k) {
      palette[k] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k), 0, 0};
    }
    if (!bitmap.SetPalette(palette)) return measure;
  }
  SaveRows rows{&bitmap, std::vector<std::uint8_t>(bitmap.RowBytes())};
  CountingSink sink;
  const KernelCodecsRedirects redirects = PreparedRedirects(&sink);
  SAVEDISPATCH save;
  save.pszFile = L"memory.xpm";
  save.pRedirects = &redirects;
  save.pBitmap = &bitmap;
  save.SaveFileInit = InitRows;
  save.SaveFileGetRows = GetRow;
  save.SaveFileClean = CleanRows;
  save.pUserData = &rows;
  Codec codec;
  {
    const AllocationScope scope;
    measure.result = codec.fltSave(&save);
    measure.stats = scope.Stats();
  }
  measure.written = sink.counted();
  return measure;
}

struct SaveSize {
  std::int32_t width;
  std::int32_t height;
};

constexpr SaveSize kSaveSizes[] = {{16, 16}, {16, 20000}, {4000, 16}, {2000, 1000}};

TEST(SaveMemory, HeapIsTheSameSmallConstantWhateverTheSize) {
  for (const std::int32_t bits : {8, 24}) {
    AllocationStats first_save;
    for (const SaveSize& size : kSaveSizes) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << size.width << "x" << size.height);
      const SaveMeasure save = MeasureSave(bits, size.width, size.height);
      ASSERT_EQ(save.result, ToInt(ResultCode::Success));
      // Two characters for every code of every pixel: the pixels were written.
      const auto pixels =
          static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
      EXPECT_GT(save.written, pixels * (bits == 8 ? 2u : 6u));
      EXPECT_LE(save.stats.peak_bytes, kSaveHeapMax);
      EXPECT_EQ(save.stats.live_bytes, 0u);
      if (&size == &kSaveSizes[0]) {
        first_save = save.stats;
      } else {
        EXPECT_EQ(save.stats.peak_bytes, first_save.peak_bytes);
        EXPECT_EQ(save.stats.nothrow_calls, first_save.nothrow_calls);
      }
    }
  }
}

}  // namespace
