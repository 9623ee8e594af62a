// SPDX-License-Identifier: MIT
#include "tests/support/save_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "quillon-xpm/host/row_io.h"
#include "writer/writer.h"

namespace Quillon::Testing {
namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Kernel::BitmapHandle;

// SaveFileClean gets no user data, so the script in use is reached through
// `active_host`.
HostScript* active_host = nullptr;

std::int32_t InitDouble(BitmapHandle* pBitmap, BitmapHandle** ppSaveBitmap,
                        std::int32_t nBitsPerPixel, std::uint32_t* puFlags,
                        std::uint8_t** ppRowBuffer, std::int32_t nLines,
                        FILESAVECALLBACK pfnCallback, void* pUserData,
                        SAVEFILESTRUCT** ppSaveFile) {
  // Save points active_host at its own run just before XpmSave and clears it after, so the
  // delegates may be called only during that save.
  HostScript& host = *active_host;
  ++host.inits;
  host.stream->calls.emplace_back("Init");
  // The incoming flags are noted before the script's own replace them; after this step they could
  // no longer be told apart.
  host.flags_given = *puFlags;
  *puFlags = host.init_flags;
  // A scripted failure comes after the call is counted and the flags are replaced, but before the
  // reference host's Init, so that one allocates nothing.
  if (host.init_result != 1) return host.init_result;
  return Quillon::Host::ReferenceSaveFileInit(pBitmap, ppSaveBitmap, nBitsPerPixel, puFlags,
                                              ppRowBuffer, nLines, pfnCallback, pUserData,
                                              ppSaveFile);
}

std::int32_t GetRowsDouble(BitmapHandle* pBitmap, BitmapHandle* pSaveBitmap,
                           std::uint8_t* pRowBuffer, std::uint32_t uRow, std::int32_t nLines,
                           std::uint32_t uFlags, FILESAVECALLBACK pfnCallback, void* pUserData,
                           SAVEFILESTRUCT* pSaveFile) {
  HostScript& host = *active_host;
  host.rows_asked.push_back(uRow);
  // The row is already noted, so the first call is number 0 and a failing call still appears in
  // rows_asked. The default fail_rows_at, SIZE_MAX, matches no call.
  const std::size_t call = host.rows_asked.size() - 1;
  if (call == host.fail_rows_at) return host.rows_result;
  const std::int32_t result = Quillon::Host::ReferenceSaveFileGetRows(
      pBitmap, pSaveBitmap, pRowBuffer, uRow, nLines, uFlags, pfnCallback, pUserData, pSaveFile);
  // The hook runs whatever the reference delegate answered, and is skipped when empty. The cast
  // requires the saved bitmap to be a Quillon::Host::Bitmap.
  if (host.change_row) {
    const auto* bitmap = static_cast<const Quillon::Host::Bitmap*>(pBitmap);
    host.change_row(call, pRowBuffer, bitmap->RowBytes());
  }
  return result;
}

void CleanDouble(BitmapHandle* pBitmap, BitmapHandle*& pSaveBitmap, std::uint32_t& uFlags,
                 std::uint8_t*& pRowBuffer, SAVEFILESTRUCT*& pSaveFile) {
  ++active_host->cleans;
  active_host->stream->calls.emplace_back("Clean");
  Quillon::Host::ReferenceSaveFileClean(pBitmap, pSaveBitmap, uFlags, pRowBuffer, pSaveFile);
}

}  // namespace

SaveRun Save(BitmapHandle* bitmap, const wchar_t* name, HostScript host,
             Quillon::Host::StreamScript stream, std::uint32_t flags, XpmOptions options) {
  SaveRun run{ResultCode::Success, 0, std::move(stream), std::move(host)};
  // The pointers are taken only after both scripts have moved into `run`, so that what the
  // delegates and the stream note ends up in the result.
  run.host.stream = &run.stream;
  active_host = &run.host;
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&run.stream);
  SAVEDISPATCH record;
  record.pszFile = name;
  record.pRedirects = &redirects;
  record.pBitmap = bitmap;
  record.uFlags = flags;
  record.SaveFileInit = InitDouble;
  record.SaveFileGetRows = GetRowsDouble;
  record.SaveFileClean = CleanDouble;
  run.result = XpmSave(record, options);
  run.flags_after = record.uFlags;
  active_host = nullptr;
  return run;
}

void Fill(Quillon::Host::Bitmap& bitmap, std::int32_t bits, std::int32_t width, std::int32_t height,
          const std::vector<std::uint8_t>& bytes, std::int32_t colors, std::int32_t view) {
  ASSERT_TRUE(bitmap.Allocate(bits, width, height));
  // The bytes must fill whole rows of RowBytes(). A failed ASSERT leaves only Fill, and the
  // calling test goes on.
  ASSERT_EQ(bytes.size(), bitmap.RowBytes() * static_cast<std::size_t>(height));
  for (std::int32_t y = 0; y < height; ++y) {
    const std::size_t at = bitmap.RowBytes() * static_cast<std::size_t>(y);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), bitmap.RowBytes(), bitmap.Row(y));
  }
  std::vector<Quillon::Kernel::RgbQuad> palette;
  for (std::int32_t k = 0; k < colors; ++k) {
    // The casts keep the low byte: entry 100 holds 100, 155 and 44, as 300 - 256 = 44.
    palette.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                       static_cast<std::uint8_t>(3 * k), 0});
  }
  if (colors > 0) {
    ASSERT_TRUE(bitmap.SetPalette(palette));
  }
  // Only the field changes here; the rows copied above are not reordered for it.
  bitmap.ViewPerspective = view;
}

}  // namespace Quillon::Testing
