// SPDX-License-Identifier: MIT
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/file_stream.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/wide_name.h"

namespace Quillon::Testing {

using namespace Quillon::Kernel::Codecs;

namespace {

// Records whether and with what the loader set the palette.
class PaletteProbe final : public Quillon::Kernel::BitmapHandle {
 public:
  // Kept apart from `received`, so that a palette of no entries differs from no call.
  bool set = false;
  std::vector<RgbQuad> received;

 protected:
  // Copies the entries, so the caller's array need not outlive the call. It leaves pPalette alone:
  // a null there after a load was not put there by this override.
  std::int32_t ReplacePalette(const RgbQuad* palette, std::int32_t count) override {
    set = true;
    received.assign(palette, palette + count);
    nColors = count;
    return 1;
  }
};

}  // namespace

LoadRun RunLoad(Quillon::Host::StreamScript script, std::size_t row_bytes, std::int32_t stop_at_row,
                std::int32_t stop_result, XpmOptions options) {
  LoadRun run;
  run.script = std::move(script);
  // The redirects get the address of the script inside `run`, so the move above has to come first
  // for the stream's record to be returned.
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&run.script);
  Quillon::Host::RowRecorder recorder;
  recorder.row_bytes = row_bytes;
  recorder.stop_at_row = stop_at_row;
  recorder.stop_result = stop_result;
  PaletteProbe bitmap;
  // Only the address of this entry matters: it makes pPalette non-null before the load, so that a
  // null afterwards shows that the load cleared it.
  RgbQuad before_load;
  bitmap.pPalette = &before_load;
  FILEINFO info;
  LOADDISPATCH record = Quillon::Host::MakeLoadRecord(L"test.xpm", &redirects, &bitmap, &info,
                                                      Quillon::Host::RecordRow, &recorder);
  Codec codec(options);
  run.result = codec.fltLoad(&record);
  // The failure is asked of the class, not of this codec object, so it is read straight after the
  // load, before another one can run.
  run.failure = Codec::LastLoadFailure();
  run.rows = std::move(recorder.rows);
  run.palette_set = bitmap.set;
  run.palette = std::move(bitmap.received);
  run.palette_cleared = bitmap.pPalette == nullptr;
  return run;
}

LoadRun RunLoad(std::string_view xpm, std::size_t row_bytes, XpmOptions options) {
  Quillon::Host::StreamScript script;
  script.data = std::string(xpm);
  return RunLoad(std::move(script), row_bytes, -1, 0, options);
}

void ExpectSameRows(const std::vector<Quillon::Host::RecordedRow>& expected,
                    const std::vector<Quillon::Host::RecordedRow>& actual) {
  // Stops here on different counts, as the loop indexes both vectors by the size of the first.
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].row, actual[i].row);
    EXPECT_EQ(expected[i].flags, actual[i].flags);
    // Comparing inside ASSERT_TRUE prints the row's index instead of two whole byte vectors, and
    // ends at the first row whose bytes differ.
    ASSERT_TRUE(expected[i].bytes == actual[i].bytes) << "row " << i;
  }
}

void ExpectSameFileInfo(const FILEINFO& expected, const FILEINFO& actual) {
  EXPECT_EQ(expected.Format, actual.Format);
  EXPECT_EQ(expected.Width, actual.Width);
  EXPECT_EQ(expected.Height, actual.Height);
  EXPECT_EQ(expected.BitsPerPixel, actual.BitsPerPixel);
  EXPECT_EQ(expected.Order, actual.Order);
  EXPECT_EQ(expected.ViewPerspective, actual.ViewPerspective);
  EXPECT_EQ(expected.SizeMem, actual.SizeMem);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A missing file and an empty one both give an empty string: inserting no characters only sets
  // the failbit of `out`.
  out << in.rdbuf();
  return out.str();
}

std::int32_t SaveFile(const std::string& path, Quillon::Host::Bitmap& bitmap,
                      std::uint32_t flags, XpmOptions options) {
  // The record is built from the addresses of `name` and `redirects`, so both have to live until
  // fltSave returns.
  const std::wstring name = Quillon::Host::WideName(path);
  const KernelCodecsRedirects redirects = Quillon::Host::FileRedirects();
  SAVEDISPATCH record = Quillon::Host::MakeSaveRecord(name.c_str(), &redirects, &bitmap);
  record.uFlags = flags;
  Codec codec(options);
  return codec.fltSave(&record);
}

FileLoad LoadFile(const std::string& path, XpmOptions options) {
  FileLoad load;
  Codec codec(options);
  const KernelCodecsRedirects redirects = Quillon::Host::FileRedirects();
  INFODISPATCH info_record = Quillon::Host::MakeInfoRecord(
      &load.info, Quillon::Host::OpenFileForReading(path), &redirects);
  load.info_result = codec.fltInfo(&info_record);
  // Closed whatever the information request answered, and before the load begins; a null
  // descriptor is skipped.
  if (info_record.fd != nullptr) (void)redirects.Close(info_record.fd);
  auto bitmap = std::make_unique<Quillon::Host::Bitmap>();
  // The order of the tests matters: the reported size and depth are used only when the request
  // succeeded.
  if (load.info_result != 1 ||
      !bitmap->Allocate(load.info.BitsPerPixel, load.info.Width, load.info.Height)) {
    return load;
  }
  // Handed over only once allocated, so a non-null bitmap means that the load ran, not that it
  // succeeded; load_result tells that.
  load.bitmap = std::move(bitmap);
  const std::wstring name = Quillon::Host::WideName(path);
  LOADDISPATCH record =
      Quillon::Host::MakeLoadRecord(name.c_str(), &redirects, load.bitmap.get(), &load.info);
  load.load_result = codec.fltLoad(&record);
  return load;
}

}  // namespace Quillon::Testing
