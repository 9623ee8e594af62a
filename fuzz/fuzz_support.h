// SPDX-License-Identifier: MIT
// What the fuzz targets share: the invariant check that stops the run, the
// input copied into a block of exactly its size, redirects that count Open
// and Close, save delegates that count SaveFileClean, and a row callback that
// checks every row the loader delivers.
//
// The targets are inline functions in headers, so that the libFuzzer
// programs, the replay program and the replay test build the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "fuzz/model_loader.h"
#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/quillon_kernel.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/stream.h"

#if defined(__SANITIZE_ADDRESS__)
#define XPM_FUZZ_HAVE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XPM_FUZZ_HAVE_ASAN 1
#endif
#endif
#ifdef XPM_FUZZ_HAVE_ASAN
#include <sanitizer/asan_interface.h>
// The sanitizer allocator's own answers (declared here, since not every
// compiler ships their header).
extern "C" int __sanitizer_get_ownership(const volatile void* pointer);
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif

namespace Quillon::Fuzz {

using Quillon::Host::MemoryFile;
using Quillon::Kernel::BitmapHandle;
using Quillon::Kernel::Codecs::FileAccess;
using Quillon::Kernel::Codecs::FILEINFO;
using Quillon::Kernel::Codecs::FileMode;
using Quillon::Kernel::Codecs::FileShare;
using Quillon::Kernel::Codecs::KernelCodecsRedirects;
using Quillon::Kernel::Codecs::KernelStream;
using Quillon::Kernel::Codecs::SAVEFILESTRUCT;

[[noreturn]] inline void Broken(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::fflush(stderr);
  __builtin_trap();
}

// An invariant of the codec; a broken one stops the run where it is seen.
#define XPM_FUZZ_CHECK(condition) \
  ((condition) ? void(0) : ::Quillon::Fuzz::Broken(#condition, __FILE__, __LINE__))

// The result codes the codec itself produces.
[[nodiscard]] constexpr bool IsTableCode(std::int32_t code) noexcept {
  switch (code) {
    case 1:
    case -1:
    case -7:
    case -8:
    case -9:
    case -13:
    case -14:
    case -27:
      return true;
    default:
      return false;
  }
}

// The fuzz input in a heap block of exactly its size, so that the sanitizer
// sees a read one byte past its end.
class InputCopy {
 public:
  InputCopy(const std::uint8_t* data, std::size_t size)
      : bytes_(new std::uint8_t[size]), size_(size) {
    if (size != 0) std::memcpy(bytes_.get(), data, size);
  }
  [[nodiscard]] std::span<const std::uint8_t> span() const noexcept {
    return {bytes_.get(), size_};
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};

// Stream and clean-up calls of the request running on this thread. Close and
// SaveFileClean get no context pointer, so the count lives with the thread.
struct HostCounts {
  int opens = 0;
  int closes = 0;
  int cleans = 0;
  KernelStream* open_stream = nullptr;  // opened and not yet closed
};

inline thread_local HostCounts host_counts;

inline KernelStream* CountingOpen(void* context, const wchar_t* name, FileMode mode,
                                  FileAccess access, FileShare share) {
  const KernelCodecsRedirects memory = Quillon::Host::MemoryRedirects(nullptr);
  KernelStream* stream = memory.Open(context, name, mode, access, share);
  ++host_counts.opens;
  XPM_FUZZ_CHECK(host_counts.open_stream == nullptr);
  host_counts.open_stream = stream;
  return stream;
}

// Traps on a second Close of the stream before it could touch freed memory.
inline bool CountingClose(KernelStream* stream) {
  ++host_counts.closes;
  XPM_FUZZ_CHECK(stream != nullptr && stream == host_counts.open_stream);
  host_counts.open_stream = nullptr;
  return Quillon::Host::StreamClose(stream);
}

// The memory redirects over `file` with Open and Close counted.
[[nodiscard]] inline KernelCodecsRedirects CountingRedirects(MemoryFile* file) {
  KernelCodecsRedirects redirects = Quillon::Host::MemoryRedirects(file);
  redirects.Open = CountingOpen;
  redirects.Close = CountingClose;
  return redirects;
}

inline void CountingClean(BitmapHandle* pBitmap, BitmapHandle*& pSaveBitmap, std::uint32_t& uFlags,
                          std::uint8_t*& pRowBuffer, SAVEFILESTRUCT*& pSaveFile) {
  ++host_counts.cleans;
  Quillon::Host::ReferenceSaveFileClean(pBitmap, pSaveBitmap, uFlags, pRowBuffer, pSaveFile);
}

// True when `row` starts a heap block of exactly `length` bytes. Only the
// address sanitizer knows the block's size. Where the block does not come
// straight from its allocator (the test programs put a counting header in
// front of each), it can only tell that all `length` bytes are there; without
// it the copy of the row that the callback makes is the only check.
[[nodiscard]] inline bool IsBlockOfExactly(const std::uint8_t* row, std::size_t length) {
#ifdef XPM_FUZZ_HAVE_ASAN
  if (__sanitizer_get_ownership(row) != 0) return __sanitizer_get_allocated_size(row) == length;
  return __asan_region_is_poisoned(const_cast<std::uint8_t*>(row), length) == nullptr;
#else
  (void)row;
  (void)length;
  return true;
#endif
}

// What the row callback expects of a load, and what it saw.
struct RowCheck {
  const FILEINFO* file_info = nullptr;  // passed on untouched
  const BitmapHandle* bitmap = nullptr;
  std::int32_t height = 0;
  std::size_t row_bytes = 0;
  std::uint32_t colors = 0;                // palette mode: every byte is below it; else 0
  Quillon::Host::Bitmap* store = nullptr;  // copies each row here when set
  std::int32_t stop_row = -1;              // answer stop_answer for this row
  std::int32_t stop_answer = 0;
  const ModelLoad* model = nullptr;  // the rows must be the model's, when set

  std::int32_t rows = 0;  // delivered so far
  const std::uint8_t* buffer = nullptr;
};

// FILEREADCALLBACK: rows come in order 0, 1, ... with flags 3, plus 4 on row
// 0 and 8 on the last, one line at a time, always in the same buffer of
// exactly one row.
inline std::int32_t CheckedRow(FILEINFO* pFileInfo, BitmapHandle* pBitmap, std::uint8_t* pRow,
                               std::uint32_t uFlags, std::int32_t nRow, std::int32_t nLines,
                               void* pUserData) {
  auto& check = *static_cast<RowCheck*>(pUserData);
  XPM_FUZZ_CHECK(pFileInfo == check.file_info && pBitmap == check.bitmap);
  XPM_FUZZ_CHECK(nLines == 1 && pRow != nullptr);
  XPM_FUZZ_CHECK(nRow == check.rows && nRow < check.height);
  std::uint32_t flags = 3;
  if (nRow == 0) flags |= 4;
  if (nRow == check.height - 1) flags |= 8;
  XPM_FUZZ_CHECK(uFlags == flags);
  if (check.buffer == nullptr) {
    XPM_FUZZ_CHECK(IsBlockOfExactly(pRow, check.row_bytes));
    check.buffer = pRow;
  }
  XPM_FUZZ_CHECK(pRow == check.buffer);
  if (check.colors != 0) {
    for (std::size_t i = 0; i < check.row_bytes; ++i) XPM_FUZZ_CHECK(pRow[i] < check.colors);
  }
  if (check.model != nullptr) {
    const auto row = static_cast<std::size_t>(nRow);
    XPM_FUZZ_CHECK(row < check.model->rows.size() &&
                   check.model->rows[row].size() == check.row_bytes &&
                   std::memcmp(check.model->rows[row].data(), pRow, check.row_bytes) == 0);
  }
  if (check.store != nullptr) std::memcpy(check.store->Row(nRow), pRow, check.row_bytes);
  ++check.rows;
  return nRow == check.stop_row ? check.stop_answer : 1;
}

// A load of `file` through Codec::fltLoad, the rows going to CheckedRow; its
// result. Whatever the result, the stream was opened and closed once.
[[nodiscard]] inline std::int32_t LoadChecked(MemoryFile& file, BitmapHandle& bitmap,
                                              FILEINFO& info, RowCheck& check,
                                              Quillon::Kernel::Codecs::XpmOptions options = 0) {
  using namespace Quillon::Kernel::Codecs;
  host_counts = {};
  const KernelCodecsRedirects redirects = CountingRedirects(&file);
  check.file_info = &info;
  check.bitmap = &bitmap;
  LOADDISPATCH record =
      Quillon::Host::MakeLoadRecord(L"fuzz.xpm", &redirects, &bitmap, &info, CheckedRow, &check);
  Codec codec(options);
  const std::int32_t result = codec.fltLoad(&record);
  XPM_FUZZ_CHECK(host_counts.opens == 1 && host_counts.closes == 1);
  return result;
}

}  // namespace Quillon::Fuzz
