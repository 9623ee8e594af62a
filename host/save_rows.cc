// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>

#include "quillon-xpm/host/row_io.h"

namespace Quillon::Kernel::Codecs {

// The reference host's save state: which bitmap rows come from.
struct SAVEFILESTRUCT {
  // Borrowed, not owned: ReferenceSaveFileClean deletes this state but leaves the bitmap alone, so
  // the bitmap must outlive the save.
  const Quillon::Host::Bitmap* source = nullptr;
};

}  // namespace Quillon::Kernel::Codecs

namespace Quillon::Host {
namespace {

// The reference host's own bitmap behind a handle, or null. Bitmap is final,
// so comparing the exact type is enough, and cheaper than a dynamic_cast on
// every delivered row.
template <typename Handle>
[[nodiscard]] auto* AsBitmap(Handle* handle) noexcept {
  using Target = std::conditional_t<std::is_const_v<Handle>, const Bitmap, Bitmap>;
  // The null test has to come first, because typeid on a dereferenced null pointer throws
  // std::bad_typeid. The exact type match is what makes the static_cast valid.
  return handle != nullptr && typeid(*handle) == typeid(Bitmap) ? static_cast<Target*>(handle)
                                                                : nullptr;
}

}  // namespace

std::int32_t StoreRow(FILEINFO*, BitmapHandle* pBitmap, std::uint8_t* pRow, std::uint32_t,
                      std::int32_t nRow, std::int32_t nLines, void*) {
  Bitmap* bitmap = AsBitmap(pBitmap);
  if (bitmap == nullptr || pRow == nullptr || nLines != 1 || nRow < 0 || nRow >= bitmap->Height) {
    return kHostBadRow;
  }
  // The length comes from the bitmap, not from the caller, so pRow must hold at least RowBytes()
  // bytes; nothing here can check that.
  std::memcpy(bitmap->Row(nRow), pRow, bitmap->RowBytes());
  return kHostOk;
}

std::int32_t RecordRow(FILEINFO*, BitmapHandle*, std::uint8_t* pRow, std::uint32_t uFlags,
                       std::int32_t nRow, std::int32_t, void* pUserData) {
  auto* recorder = static_cast<RowRecorder*>(pUserData);
  try {
    // The pointer pair makes the vector copy the bytes, so a record stays valid when the codec
    // reuses its row buffer.
    recorder->rows.push_back({nRow, uFlags, {pRow, pRow + recorder->row_bytes}});
  } catch (const std::bad_alloc&) {
    return kHostNoMemory;  // no exception crosses the codec
  }
  // The row is stored before the stop is tested. With stop_at_row 2 and stop_result 0, rows 0 and
  // 1 answer 1, and row 2 is recorded too but answers 0, which ends the load.
  return nRow == recorder->stop_at_row ? recorder->stop_result : kHostOk;
}

std::int32_t ReferenceSaveFileInit(BitmapHandle* pBitmap, BitmapHandle** ppSaveBitmap,
                                   std::int32_t nBitsPerPixel, std::uint32_t*,
                                   std::uint8_t** ppRowBuffer, std::int32_t nLines,
                                   FILESAVECALLBACK, void*, SAVEFILESTRUCT** ppSaveFile) {
  const Bitmap* bitmap = AsBitmap(static_cast<const BitmapHandle*>(pBitmap));
  if (bitmap == nullptr || nLines != 1 || nBitsPerPixel != bitmap->BitsPerPixel) {
    return kHostUnsupported;
  }
  // At least one byte is allocated even when a row has none, and the trailing () zeroes the
  // buffer.
  std::unique_ptr<std::uint8_t[]> row(
      new (std::nothrow) std::uint8_t[std::max<std::size_t>(bitmap->RowBytes(), 1)]());
  // Both allocations stay in owning pointers until both have succeeded. If one fails, the other is
  // freed and the caller's output pointers are left untouched.
  std::unique_ptr<SAVEFILESTRUCT> state(new (std::nothrow) SAVEFILESTRUCT{bitmap});
  if (!row || !state) return kHostNoMemory;
  *ppSaveBitmap = pBitmap;
  *ppRowBuffer = row.release();
  *ppSaveFile = state.release();
  return kHostOk;
}

std::int32_t ReferenceSaveFileGetRows(BitmapHandle*, BitmapHandle*, std::uint8_t* pRowBuffer,
                                      std::uint32_t uRow, std::int32_t nLines, std::uint32_t,
                                      FILESAVECALLBACK pfnCallback, void* pUserData,
                                      SAVEFILESTRUCT* pSaveFile) {
  if (pSaveFile == nullptr || pRowBuffer == nullptr || nLines != 1) return kHostBadRow;
  const Bitmap* source = pSaveFile->source;
  // Comparing as unsigned rejects a huge row number such as 0xFFFFFFFF before the conversion below
  // could turn it into -1.
  if (uRow >= static_cast<std::uint32_t>(source->Height)) return kHostBadRow;
  const auto row = static_cast<std::int32_t>(uRow);
  std::memcpy(pRowBuffer, source->Row(row), source->RowBytes());
  // The callback runs once the row is in the buffer, and its answer becomes the result for this
  // row.
  return pfnCallback != nullptr ? pfnCallback(uRow, pUserData) : kHostOk;
}

void ReferenceSaveFileClean(BitmapHandle*, BitmapHandle*& pSaveBitmap, std::uint32_t&,
                            std::uint8_t*& pRowBuffer, SAVEFILESTRUCT*& pSaveFile) {
  // Deleting null does nothing and the pointers are nulled below, so a repeated call is harmless.
  // pSaveBitmap is only nulled, since Init set it to the caller's own bitmap.
  delete[] pRowBuffer;
  delete pSaveFile;
  pRowBuffer = nullptr;
  pSaveFile = nullptr;
  pSaveBitmap = nullptr;
}

}  // namespace Quillon::Host
