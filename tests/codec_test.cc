#include "codec/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/bitmap.h"
#include "host/row_io.h"
#include "host/scripted_stream.h"
#include "tests/support/test_util.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Host::StreamScript;

using namespace Quillon::Testing::Results;

// 10 x 5, 2 colors, 1 character per pixel.
const std::string kXpm = R"(/* XPM */
static char *pic[] = {
"10 5 2 1",
"  c None",
". c #FF0000",
" . . . . .",
". . . . . ",
" . . . . .",
". . . . . ",
" . . . . ."
};
)";

// Every field set, so that a request that writes none of them is seen.
FILEINFO Untouched() { return FILEINFO{-1, -2, -3, -4, -5, -6, -7}; }

bool operator==(const FILEINFO& a, const FILEINFO& b) {
  return a.Format == b.Format && a.Width == b.Width && a.Height == b.Height &&
         a.BitsPerPixel == b.BitsPerPixel && a.Order == b.Order &&
         a.ViewPerspective == b.ViewPerspective && a.SizeMem == b.SizeMem;
}

// One valid record of each kind over a scripted stream holding kXpm, so that
// a request refusing a record can only have refused its type.
struct Records {
  StreamScript script;
  KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
  FILEINFO info = Untouched();
  FILEINFO load_info = Untouched();
  Quillon::Host::RowRecorder recorder;
  Bitmap load_bitmap;
  Bitmap save_bitmap;
  INFODISPATCH info_record;
  LOADDISPATCH load_record;
  SAVEDISPATCH save_record;

  Records() {
    script.data = kXpm;
    recorder.row_bytes = 10;
    info_record.pInfo = &info;
    info_record.fd = Quillon::Host::OpenScripted(&script);
    info_record.pRedirects = &redirects;
    load_record.pszFile = L"pic.xpm";
    load_record.pRedirects = &redirects;
    load_record.pBitmap = &load_bitmap;
    load_record.pFileInfo = &load_info;
    load_record.pfnCallback = Quillon::Host::RecordRow;
    load_record.pUserData = &recorder;
    EXPECT_TRUE(save_bitmap.Allocate(8, 2, 2));
    const Quillon::Kernel::RgbQuad palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    EXPECT_TRUE(save_bitmap.SetPalette(palette));
    save_record.pszFile = L"pic.xpm";
    save_record.pRedirects = &redirects;
    save_record.pBitmap = &save_bitmap;
    save_record.SaveFileInit = Quillon::Host::ReferenceSaveFileInit;
    save_record.SaveFileGetRows = Quillon::Host::ReferenceSaveFileGetRows;
    save_record.SaveFileClean = Quillon::Host::ReferenceSaveFileClean;
  }
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;
  ~Records() { (void)redirects.Close(info_record.fd); }

  DispatchRecord* Get(char kind) {
    switch (kind) {
      case 'i':
        return &info_record;
      case 'l':
        return &load_record;
      case 's':
        return &save_record;
      default:
        return nullptr;
    }
  }
};

std::int32_t Request(Codec& codec, char request, DispatchRecord* record) {
  switch (request) {
    case 'i':
      return codec.fltInfo(record);
    case 'l':
      return codec.fltLoad(record);
    default:
      return codec.fltSave(record);
  }
}

TEST(CodecTest, EachRequestTakesOnlyItsOwnRecord) {
  // request, record ('n': none at all), result
  struct Case {
    char request;
    char record;
    std::int32_t result;
  };
  static const Case kCases[] = {
      {'i', 'i', kSuccess},    {'l', 'l', kSuccess},    {'s', 's', kSuccess},
      {'i', 'l', kFileFormat}, {'i', 's', kFileFormat}, {'i', 'n', kFileFormat},
      {'l', 'i', kFileFormat}, {'l', 's', kFileFormat}, {'l', 'n', kFileFormat},
      {'s', 'i', kFileFormat}, {'s', 'l', kFileFormat}, {'s', 'n', kFileFormat},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("request ") + c.request + ", record " + c.record);
    Records records;
    Codec codec;
    EXPECT_EQ(Request(codec, c.request, records.Get(c.record)), c.result);
    if (c.result == kSuccess) continue;
    // Refused before the worker ran: nothing opened, read or written.
    EXPECT_EQ(records.script.opens, 0);
    EXPECT_EQ(records.script.reads, 0u);
    EXPECT_EQ(records.script.writes, 0u);
    EXPECT_TRUE(records.info == Untouched());
    EXPECT_TRUE(records.load_info == Untouched());
    EXPECT_TRUE(records.recorder.rows.empty());
  }
}

TEST(CodecTest, InfoOnXpmStreamFillsFileInfo) {
  Records records;
  Codec codec;
  ASSERT_EQ(codec.fltInfo(&records.info_record), kSuccess);
  EXPECT_TRUE(records.info == (FILEINFO{FormatXpm, 10, 5, 8, 0, 1, 60}));
  EXPECT_EQ(records.script.closes, 0);
}

TEST(CodecTest, InfoOnOtherStreamsLeavesFileInfoUntouched) {
  struct Case {
    const char* name;
    std::string data;
    bool stream = true;
  };
  static const Case kCases[] = {
      {"Empty", ""},
      {"Png", "\x89PNG\r\n\x1a\n"},
      {"BlankLineFirst", "\n" + kXpm},
      {"ValuesWithoutColors", "/* XPM */ \"10 5\""},
      {"NoStream", kXpm, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StreamScript script;
    script.data = c.data;
    const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
    FILEINFO info = Untouched();
    INFODISPATCH record = Quillon::Host::MakeInfoRecord(
        &info, c.stream ? Quillon::Host::OpenScripted(&script) : nullptr, &redirects);
    Codec codec;
    EXPECT_EQ(codec.fltInfo(&record), kFileFormat);
    EXPECT_TRUE(info == Untouched());
    EXPECT_EQ(script.closes, 0);
    if (record.fd != nullptr) (void)redirects.Close(record.fd);
  }
}

// A Read that throws at any byte up to the last row's closing quote: the
// guard answers -9 and the stream is still closed exactly once.
TEST(CodecTest, ThrowingReadDuringLoadGivesFileFormatAndClosesOnce) {
  for (std::size_t at = 0; at <= kXpm.rfind('"'); ++at) {
    SCOPED_TRACE("throw at byte " + std::to_string(at));
    Records records;
    records.script.throw_at = at;
    Codec codec;
    EXPECT_EQ(codec.fltLoad(&records.load_record), kFileFormat);
    EXPECT_EQ(records.script.opens, 1);
    EXPECT_EQ(records.script.closes, 1);
  }
}

// What one round of requests gives: a load cut off inside a string by a
// throwing Read (the reader is left mid-string), then an information request,
// a complete load and a save.
struct Round {
  std::vector<std::int32_t> results;
  std::vector<Quillon::Host::RecordedRow> rows;
  std::string saved;
  FILEINFO info;
};

Round RunRound(Codec& codec) {
  Round round;
  {
    Records cut;
    cut.script.throw_at = kXpm.find(". c") + 1;
    round.results.push_back(codec.fltLoad(&cut.load_record));
  }
  Records records;
  round.results.push_back(codec.fltInfo(&records.info_record));
  round.results.push_back(codec.fltLoad(&records.load_record));
  records.script.written.clear();
  round.results.push_back(codec.fltSave(&records.save_record));
  round.rows = records.recorder.rows;
  round.saved = records.script.written;
  round.info = records.info;
  return round;
}

void ExpectSameRound(const Round& a, const Round& b) {
  EXPECT_EQ(a.results, b.results);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    EXPECT_EQ(a.rows[i].row, b.rows[i].row);
    EXPECT_EQ(a.rows[i].flags, b.rows[i].flags);
    EXPECT_EQ(a.rows[i].bytes, b.rows[i].bytes);
  }
  EXPECT_EQ(a.saved, b.saved);
  EXPECT_TRUE(a.info == b.info);
}

TEST(CodecTest, TwoCodecsInTurnMatchOneUsedTwice) {
  Codec one;
  const Round once = RunRound(one);
  const Round twice = RunRound(one);
  Codec first;
  Codec second;
  const Round by_first = RunRound(first);
  const Round by_second = RunRound(second);

  EXPECT_EQ(once.results, (std::vector<std::int32_t>{kFileFormat, kSuccess, kSuccess, kSuccess}));
  EXPECT_EQ(once.rows.size(), 5u);
  ExpectSameRound(once, twice);
  ExpectSameRound(once, by_first);
  ExpectSameRound(once, by_second);
}

}  // namespace
