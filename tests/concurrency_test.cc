// SPDX-License-Identifier: MIT
// Requests on several threads at once: information requests, loads and saves
// of many kinds of files, all through one Codec object, mixed in a different
// order on every thread. Each answer must be what the same request gives when
// the requests run one after another. scripts/test.sh also runs this suite
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"
#include "tests/support/test_util.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Host::MemoryFile;

using Bytes = std::vector<std::uint8_t>;

// Everything a host sees of one request.
struct Outcome {
  std::int32_t result = 0;
  FILEINFO info;
  std::vector<Bytes> rows;
  std::vector<std::uint32_t> flags;
  Bytes palette;  // red, green, blue of each entry
  Bytes text;     // what a save wrote

  friend bool operator==(const Outcome& a, const Outcome& b) {
    return a.result == b.result && a.info.Format == b.info.Format && a.info.Width == b.info.Width &&
           a.info.Height == b.info.Height && a.info.BitsPerPixel == b.info.BitsPerPixel &&
           a.info.SizeMem == b.info.SizeMem && a.rows == b.rows && a.flags == b.flags &&
           a.palette == b.palette && a.text == b.text;
  }
};

Outcome Describe(Codec& codec, const MemoryFile& file) {
  Outcome out;
  KernelStream* stream = Quillon::Host::OpenMemoryReader(file.bytes);
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(nullptr);
  INFODISPATCH record = Quillon::Host::MakeInfoRecord(&out.info, stream, &redirects);
  out.result = codec.fltInfo(&record);
  (void)redirects.Close(stream);
  return out;
}

// The rows go to the recorder at the width the values line gives; the
// information request tells it.
Outcome Load(Codec& codec, MemoryFile& file) {
  Outcome out;
  const Outcome described = Describe(codec, file);
  Quillon::Host::RowRecorder recorder;
  if (described.result == 1 && described.info.Width > 0) {
    recorder.row_bytes = static_cast<std::size_t>(described.info.Width) *
                         Quillon::Host::BytesPerPixel(described.info.BitsPerPixel);
  }
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(&file);
  Bitmap bitmap;
  LOADDISPATCH record = Quillon::Host::MakeLoadRecord(
      L"threads.xpm", &redirects, &bitmap, &out.info, Quillon::Host::RecordRow, &recorder);
  out.result = codec.fltLoad(&record);
  for (const auto& row : recorder.rows) {
    out.rows.push_back(row.bytes);
    out.flags.push_back(row.flags);
  }
  for (const auto& entry : bitmap.Palette()) {
    out.palette.insert(out.palette.end(), {entry.rgbRed, entry.rgbGreen, entry.rgbBlue});
  }
  return out;
}

Outcome Save(Codec& codec, Bitmap& bitmap) {
  Outcome out;
  MemoryFile file;
  const KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(&file);
  SAVEDISPATCH record = Quillon::Host::MakeSaveRecord(L"threads.xpm", &redirects, &bitmap);
  out.result = codec.fltSave(&record);
  out.text = std::move(file.bytes);
  return out;
}

// Bitmaps of every depth; 8-bit ones with up to 64 colors and more.
std::unique_ptr<Bitmap> Drawn(std::int32_t bits, std::int32_t width, std::int32_t height,
                              std::int32_t colors, std::int32_t view) {
  auto bitmap = std::make_unique<Bitmap>();
  EXPECT_TRUE(bitmap->Allocate(bits, width, height));
  bitmap->ViewPerspective = view;
  std::vector<Quillon::Kernel::RgbQuad> palette;
  for (std::int32_t k = 0; k < colors; ++k) {
    palette.push_back({static_cast<std::uint8_t>(k * 3), static_cast<std::uint8_t>(k), 9, 0});
  }
  EXPECT_TRUE(bitmap->SetPalette(palette));
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::size_t i = 0; i < bitmap->RowBytes(); ++i) {
      const std::size_t value = static_cast<std::size_t>(y) * 53 + i * 17;
      bitmap->Row(y)[i] = static_cast<std::uint8_t>(
          colors > 0 ? value % static_cast<std::size_t>(colors) : value % 256);
    }
  }
  return bitmap;
}

// The requests one thread makes in one round, in an order of its own.
enum class Request { kDescribe, kLoad, kSave };

TEST(ConcurrencyTest, MixedRequestsMatchSequentialOnes) {
  Codec codec;  // one object for every thread: it keeps no state
  std::vector<std::unique_ptr<Bitmap>> bitmaps;
  bitmaps.push_back(Drawn(8, 7, 5, 3, 1));
  bitmaps.push_back(Drawn(8, 6, 4, 200, 0));
  bitmaps.push_back(Drawn(16, 5, 3, 0, 1));
  bitmaps.push_back(Drawn(24, 4, 4, 0, 0));
  bitmaps.push_back(Drawn(32, 3, 5, 0, 1));

  // The saved files, and files that fail at different points of a load.
  std::vector<MemoryFile> files;
  for (auto& bitmap : bitmaps) {
    const Outcome saved = Save(codec, *bitmap);
    ASSERT_EQ(saved.result, 1);
    files.push_back({saved.text});
  }
  for (const char* name : {"comments-between-strings.xpm", "width-32768.xpm",
                           "colors-4294967295.xpm", "unclosed-comment-in-colors.xpm",
                           "values-81-chars.xpm", "long-key.xpm", "ff-in-code.xpm"}) {
    const std::string text =
        Quillon::Testing::ReadFileBytes(std::string(XPM_TEST_DATA_DIR "/") + name);
    ASSERT_FALSE(text.empty()) << name;
    files.push_back({Bytes(text.begin(), text.end())});
  }

  // One after another.
  std::vector<Outcome> described;
  std::vector<Outcome> loaded;
  std::vector<Outcome> saved;
  for (MemoryFile& file : files) {
    described.push_back(Describe(codec, file));
    loaded.push_back(Load(codec, file));
  }
  for (auto& bitmap : bitmaps) saved.push_back(Save(codec, *bitmap));

  // All at once: the files and bitmaps are shared, read-only.
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      int& wrong = mismatches[static_cast<std::size_t>(t)];
      for (int round = 0; round < kRounds; ++round) {
        const auto f = static_cast<std::size_t>(t * 5 + round) % files.size();
        const auto b = static_cast<std::size_t>(t + round) % bitmaps.size();
        const Request order[3][3] = {{Request::kDescribe, Request::kLoad, Request::kSave},
                                     {Request::kLoad, Request::kSave, Request::kDescribe},
                                     {Request::kSave, Request::kDescribe, Request::kLoad}};
        for (const Request request : order[(t + round) % 3]) {
          switch (request) {
            case Request::kDescribe:
              wrong += Describe(codec, files[f]) == described[f] ? 0 : 1;
              break;
            case Request::kLoad:
              wrong += Load(codec, files[f]) == loaded[f] ? 0 : 1;
              break;
            case Request::kSave:
              wrong += Save(codec, *bitmaps[b]) == saved[b] ? 0 : 1;
              break;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));

  // The loads meant here really load, and the refused ones really fail.
  EXPECT_EQ(loaded[0].result, 1);
  EXPECT_EQ(loaded[0].rows.size(), 5u);
  EXPECT_EQ(loaded[bitmaps.size() + 1].result, -27);
  EXPECT_EQ(loaded[bitmaps.size() + 3].result, -7);
}

}  // namespace
