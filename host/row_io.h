// SPDX-License-Identifier: MIT
// Row delivery between the reference host's bitmaps and a codec: the load
// callback that stores delivered rows, and the three save delegates that hand
// rows of a bitmap to a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/quillon_kernel.h"

namespace Quillon::Host {

using Quillon::Kernel::BitmapHandle;
using Quillon::Kernel::Codecs::FILEINFO;
using Quillon::Kernel::Codecs::FILESAVECALLBACK;
using Quillon::Kernel::Codecs::SAVEFILESTRUCT;

// Host-side result values, the same numbers the codec uses.
inline constexpr std::int32_t kHostOk = 1;
inline constexpr std::int32_t kHostNoMemory = -1;
inline constexpr std::int32_t kHostBadRow = -7;
inline constexpr std::int32_t kHostUnsupported = -27;

// FILEREADCALLBACK: copies the row into row `nRow` of `pBitmap`, which must be
// a Bitmap whose depth and width match what the codec delivers. A row outside
// the bitmap gives kHostBadRow.
std::int32_t StoreRow(FILEINFO* pFileInfo, BitmapHandle* pBitmap, std::uint8_t* pRow,
                      std::uint32_t uFlags, std::int32_t nRow, std::int32_t nLines,
                      void* pUserData);

// The save delegates for a Bitmap: Init checks the depth and allocates a one-row
// buffer, GetRows copies a row into it, Clean releases both.
std::int32_t ReferenceSaveFileInit(BitmapHandle* pBitmap, BitmapHandle** ppSaveBitmap,
                                   std::int32_t nBitsPerPixel, std::uint32_t* puFlags,
                                   std::uint8_t** ppRowBuffer, std::int32_t nLines,
                                   FILESAVECALLBACK pfnCallback, void* pUserData,
                                   SAVEFILESTRUCT** ppSaveFile);
std::int32_t ReferenceSaveFileGetRows(BitmapHandle* pBitmap, BitmapHandle* pSaveBitmap,
                                      std::uint8_t* pRowBuffer, std::uint32_t uRow,
                                      std::int32_t nLines, std::uint32_t uFlags,
                                      FILESAVECALLBACK pfnCallback, void* pUserData,
                                      SAVEFILESTRUCT* pSaveFile);
void ReferenceSaveFileClean(BitmapHandle* pBitmap, BitmapHandle*& pSaveBitmap,
                            std::uint32_t& uFlags, std::uint8_t*& pRowBuffer,
                            SAVEFILESTRUCT*& pSaveFile);

}  // namespace Quillon::Host

namespace Quillon::Host {

using Quillon::Kernel::Codecs::FILEREADCALLBACK;
using Quillon::Kernel::Codecs::KernelCodecsRedirects;
using Quillon::Kernel::Codecs::KernelStream;
using Quillon::Kernel::Codecs::LOADDISPATCH;
using Quillon::Kernel::Codecs::SAVEDISPATCH;

// An information request on a stream the host has opened.
[[nodiscard]] inline Quillon::Kernel::Codecs::INFODISPATCH MakeInfoRecord(
    FILEINFO* pInfo, KernelStream* fd, const KernelCodecsRedirects* pRedirects) {
  Quillon::Kernel::Codecs::INFODISPATCH record;
  record.pInfo = pInfo;
  record.fd = fd;
  record.pRedirects = pRedirects;
  return record;
}

// A load request as the reference host makes one. The name, redirects,
// bitmap and FILEINFO must outlive the record.
[[nodiscard]] inline LOADDISPATCH MakeLoadRecord(const wchar_t* pszFile,
                                                 const KernelCodecsRedirects* pRedirects,
                                                 BitmapHandle* pBitmap, FILEINFO* pFileInfo,
                                                 FILEREADCALLBACK pfnCallback = StoreRow,
                                                 void* pUserData = nullptr) {
  LOADDISPATCH record;
  record.pszFile = pszFile;
  record.pRedirects = pRedirects;
  record.pBitmap = pBitmap;
  record.pFileInfo = pFileInfo;
  record.pfnCallback = pfnCallback;
  record.pUserData = pUserData;
  return record;
}

// A save request of a Bitmap through the reference save delegates above.
[[nodiscard]] inline SAVEDISPATCH MakeSaveRecord(const wchar_t* pszFile,
                                                 const KernelCodecsRedirects* pRedirects,
                                                 BitmapHandle* pBitmap) {
  SAVEDISPATCH record;
  record.pszFile = pszFile;
  record.pRedirects = pRedirects;
  record.pBitmap = pBitmap;
  record.SaveFileInit = ReferenceSaveFileInit;
  record.SaveFileGetRows = ReferenceSaveFileGetRows;
  record.SaveFileClean = ReferenceSaveFileClean;
  return record;
}

// A FILEREADCALLBACK for tests and debugging views: keeps a copy of every row
// delivered, with its number and flags (kHostNoMemory when the copy cannot be
// made). pUserData is the RowRecorder.
struct RecordedRow {
  std::int32_t row = 0;
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> bytes;
};

struct RowRecorder {
  std::size_t row_bytes = 0;      // bytes to copy from each delivered row
  std::int32_t stop_at_row = -1;  // answer stop_result instead of 1 for this row
  std::int32_t stop_result = 0;
  std::vector<RecordedRow> rows;
};

std::int32_t RecordRow(FILEINFO* pFileInfo, BitmapHandle* pBitmap, std::uint8_t* pRow,
                       std::uint32_t uFlags, std::int32_t nRow, std::int32_t nLines,
                       void* pUserData);

}  // namespace Quillon::Host
