// SPDX-License-Identifier: MIT
// The host toolkit contract: the records, callbacks and kernel methods through
// which a codec reaches files, bitmaps and palettes. A codec depends on this
// header alone; the host (or the reference host in this folder) implements it.
//
// Streams, SAVEFILESTRUCT, pUserData and FILESAVECALLBACK are opaque to a
// codec: it only passes them on.
#pragma once

#include <cstdint>

// The contract's polymorphic types cross module boundaries: a host builds a
// dispatch record and a bitmap, and a codec in a shared module (whose other
// symbols are hidden) tests the record's type with dynamic_cast. Their type
// information and virtual tables keep default visibility, so that host and
// codec agree on one identity for each type.
#if defined(__GNUC__)
#define QUILLON_KERNEL_TYPE __attribute__((visibility("default")))
#else
#define QUILLON_KERNEL_TYPE
#endif

namespace Quillon::Kernel {

// One palette entry. A palette is a contiguous run of these.
struct RgbQuad {
  std::uint8_t rgbRed = 0;
  std::uint8_t rgbGreen = 0;
  std::uint8_t rgbBlue = 0;
  std::uint8_t rgbReserved = 0;
};

// A host bitmap as a codec sees it. The host owns the pixel and palette
// storage; a codec changes the palette only through KernelMethods (or by
// setting pPalette to null when an image has no palette).
class QUILLON_KERNEL_TYPE BitmapHandle {
 public:
  std::int32_t BitsPerPixel = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t ViewPerspective = 1;  // 1: row 0 is the top row
  std::int32_t nColors = 0;          // palette entries in use
  RgbQuad* pPalette = nullptr;

  virtual ~BitmapHandle() = default;

 protected:
  BitmapHandle() = default;
  BitmapHandle(const BitmapHandle&) = default;
  BitmapHandle& operator=(const BitmapHandle&) = default;

  // Makes the bitmap's palette a copy of `count` entries of `palette`.
  virtual std::int32_t ReplacePalette(const RgbQuad* palette, std::int32_t count) = 0;

  friend struct KernelMethods;
};

struct KernelMethods {
  // The bitmap keeps its own copy; the caller's run may be freed afterwards.
  static std::int32_t Q_SetBitmapNewPalette(BitmapHandle* bitmap, const RgbQuad* palette,
                                            std::int32_t count) {
    return bitmap->ReplacePalette(palette, count);
  }

  // Copies palette entries [first, first + count) that the bitmap has into
  // `colors`; entries past nColors are left as they were. Returns how many
  // entries were copied.
  static std::int32_t Q_GetBitmapColors(const BitmapHandle* bitmap, std::int32_t first,
                                        std::int32_t count, RgbQuad* colors) {
    std::int32_t copied = 0;
    if (bitmap->pPalette == nullptr || first < 0) return 0;
    for (std::int32_t i = 0; i < count && first + i < bitmap->nColors; ++i) {
      colors[i] = bitmap->pPalette[first + i];
      ++copied;
    }
    return copied;
  }

  // Opaque alpha for every entry, the default for palettes read from files.
  static void Q_SetDefaultAlphaValues(RgbQuad* colors, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) colors[i].rgbReserved = 0xFF;
  }
};

}  // namespace Quillon::Kernel

namespace Quillon::Kernel::Codecs {

// An open stream of the host's; only the host knows what it is.
struct KernelStream;

enum class FileMode : std::int32_t { Create = 2, Open = 3 };
enum class FileAccess : std::int32_t { Read = 1, ReadWrite = 3 };
enum class FileShare : std::int32_t { Read = 1 };
enum class SeekOrigin : std::int32_t { Begin = 0, End = 2 };

// Format identifier the information request reports for XPM files.
inline constexpr std::int32_t FormatXpm = 109;

// Row flags of FILEREADCALLBACK.
inline constexpr std::uint32_t kRowFlagsBase = 0x3;
inline constexpr std::uint32_t kRowFlagFirst = 0x4;
inline constexpr std::uint32_t kRowFlagLast = 0x8;

}  // namespace Quillon::Kernel::Codecs

namespace Quillon::Kernel::Codecs::Interfaces {

// The stream operations. Open gets the context pointer of its
// KernelCodecsRedirects and returns null when the file cannot be opened.
// Read returns how many bytes it delivered; a codec asks for one at a time.
// Write returns how many bytes it took. Close returns false when buffered
// data could not be written out; the stream is gone either way.
using KernelInterfaceOpen = KernelStream* (*)(void* pContext, const wchar_t* pszFile, FileMode mode,
                                              FileAccess access, FileShare share);
using KernelInterfaceRead = std::uint32_t (*)(KernelStream* stream, std::uint8_t* buffer,
                                              std::uint32_t count);
using KernelInterfaceWrite = std::uint32_t (*)(KernelStream* stream, const char* text,
                                               std::uint32_t length);
using KernelInterfaceSeek = std::int64_t (*)(KernelStream* stream, std::int64_t offset,
                                             SeekOrigin origin);
using KernelInterfaceClose = bool (*)(KernelStream* stream);

}  // namespace Quillon::Kernel::Codecs::Interfaces

namespace Quillon::Kernel::Codecs {

struct KernelCodecsRedirects {
  void* pContext = nullptr;  // handed to Open
  Interfaces::KernelInterfaceOpen Open = nullptr;
  Interfaces::KernelInterfaceRead Read = nullptr;
  Interfaces::KernelInterfaceWrite Write = nullptr;
  Interfaces::KernelInterfaceSeek Seek = nullptr;
  Interfaces::KernelInterfaceClose Close = nullptr;
};

// Written by the information request.
struct FILEINFO {
  std::int32_t Format = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t BitsPerPixel = 0;
  std::int32_t Order = 0;
  std::int32_t ViewPerspective = 0;
  std::int32_t SizeMem = 0;
};

// Called once per decoded row: 1 to go on, any other value ends the load with
// that value as its result.
using FILEREADCALLBACK = std::int32_t (*)(FILEINFO* pFileInfo, BitmapHandle* pBitmap,
                                          std::uint8_t* pRow, std::uint32_t uFlags,
                                          std::int32_t nRow, std::int32_t nLines, void* pUserData);

// The host's save progress callback and save state; a codec passes them on.
struct SAVEFILESTRUCT;
using FILESAVECALLBACK = std::int32_t (*)(std::uint32_t uRow, void* pUserData);

using SaveFileInitDelegate = std::int32_t (*)(BitmapHandle* pBitmap, BitmapHandle** ppSaveBitmap,
                                              std::int32_t nBitsPerPixel, std::uint32_t* puFlags,
                                              std::uint8_t** ppRowBuffer, std::int32_t nLines,
                                              FILESAVECALLBACK pfnCallback, void* pUserData,
                                              SAVEFILESTRUCT** ppSaveFile);
using SaveFileGetRowsDelegate = std::int32_t (*)(BitmapHandle* pBitmap, BitmapHandle* pSaveBitmap,
                                                 std::uint8_t* pRowBuffer, std::uint32_t uRow,
                                                 std::int32_t nLines, std::uint32_t uFlags,
                                                 FILESAVECALLBACK pfnCallback, void* pUserData,
                                                 SAVEFILESTRUCT* pSaveFile);
using SaveFileCleanDelegate = void (*)(BitmapHandle* pBitmap, BitmapHandle*& pSaveBitmap,
                                       std::uint32_t& uFlags, std::uint8_t*& pRowBuffer,
                                       SAVEFILESTRUCT*& pSaveFile);

// The common base of the dispatch records, so that a request can take any of
// them and find out which one it got.
struct QUILLON_KERNEL_TYPE DispatchRecord {
  virtual ~DispatchRecord() = default;
};

struct QUILLON_KERNEL_TYPE INFODISPATCH final : DispatchRecord {
  FILEINFO* pInfo = nullptr;
  KernelStream* fd = nullptr;  // opened by the host; may be null
  const KernelCodecsRedirects* pRedirects = nullptr;
};

struct QUILLON_KERNEL_TYPE LOADDISPATCH final : DispatchRecord {
  const wchar_t* pszFile = nullptr;
  const KernelCodecsRedirects* pRedirects = nullptr;
  BitmapHandle* pBitmap = nullptr;
  FILEINFO* pFileInfo = nullptr;
  FILEREADCALLBACK pfnCallback = nullptr;
  void* pUserData = nullptr;
};

struct QUILLON_KERNEL_TYPE SAVEDISPATCH final : DispatchRecord {
  const wchar_t* pszFile = nullptr;
  const KernelCodecsRedirects* pRedirects = nullptr;
  BitmapHandle* pBitmap = nullptr;
  std::uint32_t uFlags = 0;
  SaveFileInitDelegate SaveFileInit = nullptr;
  SaveFileGetRowsDelegate SaveFileGetRows = nullptr;
  SaveFileCleanDelegate SaveFileClean = nullptr;
  FILESAVECALLBACK pfnCallback = nullptr;
  void* pUserData = nullptr;
};

// What a codec builds around a request's redirects and hands to every routine
// that reads, seeks or closes the request's stream.
struct DUMMYDISPATCH {
  const KernelCodecsRedirects* pRedirects = nullptr;
};

}  // namespace Quillon::Kernel::Codecs

namespace Quillon::Kernel::Codecs::Interfaces {

// The base of every codec the host instantiates.
class QUILLON_KERNEL_TYPE DefaultCodec {
 public:
  DefaultCodec() = default;
  DefaultCodec(const DefaultCodec&) = default;
  DefaultCodec& operator=(const DefaultCodec&) = default;
  virtual ~DefaultCodec() = default;

  virtual std::int32_t fltInfo(DispatchRecord* pDispatch) = 0;
  virtual std::int32_t fltLoad(DispatchRecord* pDispatch) = 0;
  virtual std::int32_t fltSave(DispatchRecord* pDispatch) = 0;
};

}  // namespace Quillon::Kernel::Codecs::Interfaces
