// SPDX-License-Identifier: MIT
// Host faults at every point of a request: a Read that throws at each byte,
// each allocation failing in turn, the row callback stopping at each row; in
// a save, each Write failing, each row the host cannot give, and the host's
// set-up running out of memory. Every one ends with its code, the host's
// clean-up run once when its set-up succeeded, the stream closed once, and
// nothing left allocated.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/scripted_stream.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/test_util.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Host::ScriptedStreamError;
using Quillon::Host::StreamScript;
using Quillon::Kernel::BitmapHandle;
using Quillon::Testing::AllocationScope;
using Quillon::Testing::LoadRun;

using namespace Quillon::Testing::Results;

// The bitmaps of the save faults, and (saved by the codec) the files of the
// load faults. Pixels follow a pattern; 8-bit ones stay below the palette size.
struct Image {
  const char* name;
  std::int32_t bits;
  std::int32_t width;
  std::int32_t height;
  std::int32_t colors;
  std::int32_t view;
};

const Image kImages[] = {
    {"OneCharCodes", 8, 3, 2, 5, 1}, {"TwoCharCodes", 8, 3, 2, 100, 1},
    {"TrueColor16", 16, 2, 2, 0, 1}, {"TrueColor24BottomUp", 24, 2, 3, 0, 0},
    {"TrueColor32", 32, 2, 1, 0, 1},
};

void PrintTo(const Image& image, std::ostream* os) { *os << image.name; }

void Draw(const Image& image, Bitmap& bitmap) {
  ASSERT_TRUE(bitmap.Allocate(image.bits, image.width, image.height));
  bitmap.ViewPerspective = image.view;
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::size_t i = 0; i < bitmap.RowBytes(); ++i) {
      const std::size_t value = static_cast<std::size_t>(y) * 29 + i * 13 + 1;
      bitmap.Row(y)[i] = static_cast<std::uint8_t>(
          image.colors > 0 ? value % static_cast<std::size_t>(image.colors) : value % 256);
    }
  }
  std::vector<Quillon::Kernel::RgbQuad> palette;
  for (std::int32_t k = 0; k < image.colors; ++k) {
    palette.push_back({static_cast<std::uint8_t>(k), 7, static_cast<std::uint8_t>(255 - k), 0});
  }
  ASSERT_TRUE(bitmap.SetPalette(palette));
}

// The save delegates of the reference host, with SaveFileClean counted and
// SaveFileGetRows failing at one call. Clean gets no user data, so the
// counters live with the thread.
struct SaveHost {
  int cleans = 0;
  std::size_t rows_asked = 0;
  std::size_t fail_rows_at = StreamScript::kNever;
};

thread_local SaveHost save_host;

std::int32_t FailingGetRows(BitmapHandle* pBitmap, BitmapHandle* pSaveBitmap,
                            std::uint8_t* pRowBuffer, std::uint32_t uRow, std::int32_t nLines,
                            std::uint32_t uFlags, FILESAVECALLBACK pfnCallback, void* pUserData,
                            SAVEFILESTRUCT* pSaveFile) {
  if (save_host.rows_asked++ == save_host.fail_rows_at) return -7;
  return Quillon::Host::ReferenceSaveFileGetRows(pBitmap, pSaveBitmap, pRowBuffer, uRow, nLines,
                                                 uFlags, pfnCallback, pUserData, pSaveFile);
}

void CountedClean(BitmapHandle* pBitmap, BitmapHandle*& pSaveBitmap, std::uint32_t& uFlags,
                  std::uint8_t*& pRowBuffer, SAVEFILESTRUCT*& pSaveFile) {
  ++save_host.cleans;
  Quillon::Host::ReferenceSaveFileClean(pBitmap, pSaveBitmap, uFlags, pRowBuffer, pSaveFile);
}

struct SaveFaults {
  std::size_t fail_write_at = StreamScript::kNever;
  std::size_t fail_rows_at = StreamScript::kNever;
  std::size_t fail_allocation_at = AllocationScope::kNone;
};

// What a save did. The stream's record is gone before the allocations are
// counted, so what the test looks at is taken out of it first.
struct SaveRun {
  std::int32_t result = 0;
  int cleans = 0;
  int closes = 0;
  std::size_t writes = 0;
  std::size_t live_bytes = 0;  // left allocated after the save
  bool failed = false;         // the scripted allocation failure happened
  bool nothing_written = false;
  bool begins_whole = false;  // the text written begins `whole`
  bool ends_in_quote = false;
};

SaveRun Save(Bitmap& bitmap, const SaveFaults& faults, const std::string& whole = {},
             std::string* text = nullptr) {
  SaveRun run;
  save_host = SaveHost{};
  save_host.fail_rows_at = faults.fail_rows_at;
  {
    const AllocationScope scope(faults.fail_allocation_at);
    {
      StreamScript script;
      script.fail_write_at = faults.fail_write_at;
      const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
      SAVEDISPATCH record;
      record.pszFile = L"fault.xpm";
      record.pRedirects = &redirects;
      record.pBitmap = &bitmap;
      record.SaveFileInit = Quillon::Host::ReferenceSaveFileInit;
      record.SaveFileGetRows = FailingGetRows;
      record.SaveFileClean = CountedClean;
      Codec codec;
      run.result = codec.fltSave(&record);
      run.closes = script.closes;
      run.writes = script.writes;
      run.nothing_written = script.written.empty();
      run.begins_whole = whole.starts_with(script.written);
      run.ends_in_quote = script.written.ends_with('"');
      if (text != nullptr) *text = script.written;
    }
    run.live_bytes = scope.Stats().live_bytes;
    run.failed = scope.Failed();
  }
  run.cleans = save_host.cleans;
  return run;
}

// The image saved whole; its text is the file of the load faults.
std::string SavedText(const Image& image) {
  Bitmap bitmap;
  Draw(image, bitmap);
  std::string text;
  EXPECT_EQ(Save(bitmap, {}, {}, &text).result, kSuccess);
  return text;
}

// A load through Codec::fltLoad whose row callback answers `answer` for row
// `stop_row` and notes how many bytes had been read when each row came.
struct StopAt {
  const StreamScript* script = nullptr;
  std::int32_t stop_row = -1;
  std::int32_t answer = 1;
  std::vector<std::size_t>* reads_at_row = nullptr;  // reserved ahead: no allocation here
};

std::int32_t StoppingRow(FILEINFO*, BitmapHandle*, std::uint8_t*, std::uint32_t, std::int32_t nRow,
                         std::int32_t, void* pUserData) {
  auto& stop = *static_cast<StopAt*>(pUserData);
  stop.reads_at_row->push_back(stop.script->reads);
  return nRow == stop.stop_row ? stop.answer : 1;
}

struct StopRun {
  std::int32_t result = 0;
  std::vector<std::size_t> reads_at_row;
  std::size_t reads = 0;
  int closes = 0;
  std::size_t live_bytes = 0;
};

StopRun LoadStoppingAt(const std::string& text, std::int32_t stop_row, std::int32_t answer) {
  StopRun out;
  out.reads_at_row.reserve(64);
  const AllocationScope scope;
  {
    StreamScript script;
    script.data = text;
    const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
    StopAt stop{&script, stop_row, answer, &out.reads_at_row};
    Bitmap bitmap;
    FILEINFO info;
    LOADDISPATCH record =
        Quillon::Host::MakeLoadRecord(L"fault.xpm", &redirects, &bitmap, &info, StoppingRow, &stop);
    Codec codec;
    out.result = codec.fltLoad(&record);
    out.reads = script.reads;
    out.closes = script.closes;
  }
  out.live_bytes = scope.Stats().live_bytes;
  return out;
}

class LoadFaultTest : public testing::TestWithParam<Image> {
 protected:
  void SetUp() override {
    text_ = GetParam().name == std::string("Commented")
                ? Quillon::Testing::ReadFileBytes(XPM_TEST_DATA_DIR "/comments-between-strings.xpm")
                : SavedText(GetParam());
    ASSERT_FALSE(text_.empty());
    row_bytes_ =
        static_cast<std::size_t>(GetParam().width) * Quillon::Host::BytesPerPixel(GetParam().bits);
  }

  std::string text_;
  std::size_t row_bytes_ = 0;
};

// Past the last byte a request reads, a throwing Read is never reached. The
// load's guard turns the exception into ErrorFileFormat; the information
// request has no guard, so the exception reaches the host, which still owns
// its stream and closes it.
TEST_P(LoadFaultTest, ReadThrowingAtEveryByte) {
  const LoadRun whole = Quillon::Testing::RunLoad(text_, row_bytes_);
  ASSERT_EQ(whole.result, kSuccess);
  const std::size_t values_close = text_.find('"', text_.find('"') + 1);
  for (std::size_t at = 0; at <= text_.size(); ++at) {
    SCOPED_TRACE("throw at byte " + std::to_string(at));
    const AllocationScope scope;
    {
      StreamScript script;
      script.data = text_;
      script.throw_at = at;
      const LoadRun run = Quillon::Testing::RunLoad(script, row_bytes_);
      EXPECT_EQ(run.result, at < whole.script.reads ? kFileFormat : kSuccess);
      EXPECT_EQ(run.script.closes, 1);

      const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
      FILEINFO info;
      INFODISPATCH record =
          Quillon::Host::MakeInfoRecord(&info, Quillon::Host::OpenScripted(&script), &redirects);
      Codec codec;
      if (at <= values_close) {
        EXPECT_THROW((void)codec.fltInfo(&record), ScriptedStreamError);
      } else {
        EXPECT_EQ(codec.fltInfo(&record), kSuccess);
      }
      EXPECT_EQ(script.closes, 0);
      (void)redirects.Close(record.fd);
    }
    EXPECT_EQ(scope.Stats().live_bytes, 0u);
  }
}

// Allocation 0 is the host's stream, so Open fails; every later one is the
// loader's own and gives ErrorNoMemory.
TEST_P(LoadFaultTest, EachAllocationFailingInTurn) {
  for (std::size_t n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    std::int32_t result = 0;
    int closes = 0;
    bool failed = false;
    std::size_t live_bytes = 0;
    {
      const AllocationScope scope(n);
      {
        StreamScript script;
        script.data = text_;
        const LoadRun run = Quillon::Testing::RunLoad(std::move(script), row_bytes_);
        result = run.result;
        closes = run.script.closes;
      }
      failed = scope.Failed();
      live_bytes = scope.Stats().live_bytes;
    }
    EXPECT_EQ(live_bytes, 0u);
    if (!failed) {
      EXPECT_EQ(result, kSuccess);
      EXPECT_GT(n, 1u);
      break;
    }
    EXPECT_EQ(result, n == 0 ? kFileOpen : kNoMemory);
    EXPECT_EQ(closes, n == 0 ? 0 : 1);
  }
}

// The callback's own answer ends the load at once: no byte is read past the
// closing quote of the row it refused.
TEST_P(LoadFaultTest, CallbackStoppingAtEachRow) {
  const StopRun whole = LoadStoppingAt(text_, -1, 1);
  ASSERT_EQ(whole.result, kSuccess);
  const std::int32_t answers[] = {0, -3, 2, std::numeric_limits<std::int32_t>::min()};
  for (std::int32_t row = 0; row < GetParam().height; ++row) {
    for (const std::int32_t answer : answers) {
      SCOPED_TRACE(testing::Message() << "row " << row << " answers " << answer);
      const StopRun run = LoadStoppingAt(text_, row, answer);
      EXPECT_EQ(run.result, answer);
      EXPECT_EQ(run.reads_at_row.size(), static_cast<std::size_t>(row) + 1);
      EXPECT_EQ(run.reads, whole.reads_at_row[static_cast<std::size_t>(row)]);
      EXPECT_EQ(run.closes, 1);
      EXPECT_EQ(run.live_bytes, 0u);
    }
  }
}

const Image kLoadFiles[] = {
    {"Commented", 8, 4, 4, 5, 1},
    kImages[1],
    {"TrueColor24", 24, 2, 3, 0, 1},
    kImages[4],
};

INSTANTIATE_TEST_SUITE_P(Files, LoadFaultTest, testing::ValuesIn(kLoadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

class SaveFaultTest : public testing::TestWithParam<Image> {
 protected:
  void SetUp() override {
    Draw(GetParam(), bitmap_);
    const SaveRun whole = Save(bitmap_, {}, {}, &text_);
    ASSERT_EQ(whole.result, kSuccess);
    ASSERT_EQ(whole.cleans, 1);
    writes_ = whole.writes;
  }

  Bitmap bitmap_;
  std::string text_;
  std::size_t writes_ = 0;
};

TEST_P(SaveFaultTest, EachWriteFailingInTurn) {
  for (std::size_t n = 0; n < writes_; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    const SaveRun run = Save(bitmap_, {.fail_write_at = n}, text_);
    EXPECT_EQ(run.result, kFileWrite);
    EXPECT_EQ(run.writes, n + 1);
    EXPECT_TRUE(run.begins_whole);
    EXPECT_EQ(run.cleans, 1);
    EXPECT_EQ(run.closes, 1);
    EXPECT_EQ(run.live_bytes, 0u);
  }
}

// The file keeps what was written up to the refused row's opening quote.
TEST_P(SaveFaultTest, EachRowFailingInTurn) {
  for (std::size_t n = 0; n < static_cast<std::size_t>(GetParam().height); ++n) {
    SCOPED_TRACE("row request " + std::to_string(n));
    const SaveRun run = Save(bitmap_, {.fail_rows_at = n}, text_);
    EXPECT_EQ(run.result, kFileFormat);
    EXPECT_EQ(run.cleans, 1);
    EXPECT_EQ(run.closes, 1);
    EXPECT_EQ(run.live_bytes, 0u);
    EXPECT_TRUE(run.begins_whole);
    EXPECT_TRUE(run.ends_in_quote);
  }
}

// Allocation 0 is the host's stream, so Open fails; the next ones are those
// of the host's SaveFileInit, whose ErrorNoMemory the save hands back before
// writing anything, without SaveFileClean. The writer allocates nothing.
TEST_P(SaveFaultTest, EachAllocationFailingInTurn) {
  for (std::size_t n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const SaveRun run = Save(bitmap_, {.fail_allocation_at = n});
    EXPECT_EQ(run.live_bytes, 0u);
    if (!run.failed) {
      EXPECT_EQ(run.result, kSuccess);
      EXPECT_EQ(n, 3u);
      break;
    }
    EXPECT_EQ(run.result, n == 0 ? kFileOpen : kNoMemory);
    EXPECT_EQ(run.closes, n == 0 ? 0 : 1);
    EXPECT_EQ(run.cleans, 0);
    EXPECT_TRUE(run.nothing_written);
  }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, SaveFaultTest, testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
