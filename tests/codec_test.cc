// SPDX-License-Identifier: MIT
#include "quillon-xpm/codec/codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/scripted_stream.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/test_util.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::Bitmap;
using Quillon::Host::StreamScript;
using Quillon::Testing::AllocationScope;

using Bytes = std::vector<std::uint8_t>;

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

// Records with a field missing: refused before anything is opened or read.
// A missing pRedirects in a load or a save is the stream that cannot be
// opened.
TEST(CodecTest, RecordsWithMissingFieldsAreRefusedBeforeAnyRead) {
  struct Case {
    const char* name;
    char request;
    std::function<void(Records&)> drop;
    std::int32_t result;
  };
  const Case kCases[] = {
      {"InfoWithoutFileInfo", 'i', [](Records& r) { r.info_record.pInfo = nullptr; }, kFileFormat},
      {"InfoWithoutRedirects", 'i', [](Records& r) { r.info_record.pRedirects = nullptr; },
       kFileFormat},
      {"LoadWithoutBitmap", 'l', [](Records& r) { r.load_record.pBitmap = nullptr; }, kFileFormat},
      {"LoadWithoutCallback", 'l', [](Records& r) { r.load_record.pfnCallback = nullptr; },
       kFileFormat},
      {"LoadWithoutRedirects", 'l', [](Records& r) { r.load_record.pRedirects = nullptr; },
       kFileOpen},
      {"SaveWithoutInit", 's', [](Records& r) { r.save_record.SaveFileInit = nullptr; },
       kFileFormat},
      {"SaveWithoutGetRows", 's', [](Records& r) { r.save_record.SaveFileGetRows = nullptr; },
       kFileFormat},
      {"SaveWithoutClean", 's', [](Records& r) { r.save_record.SaveFileClean = nullptr; },
       kFileFormat},
      {"SaveWithoutRedirects", 's', [](Records& r) { r.save_record.pRedirects = nullptr; },
       kFileOpen},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Records records;
    c.drop(records);
    Codec codec;
    EXPECT_EQ(Request(codec, c.request, records.Get(c.request)), c.result);
    EXPECT_EQ(records.script.opens, 0);
    EXPECT_EQ(records.script.reads, 0u);
    EXPECT_EQ(records.script.writes, 0u);
    EXPECT_TRUE(records.info == Untouched());
    EXPECT_TRUE(records.recorder.rows.empty());
  }
}

// A values line through the information request and then a load, as a host
// makes them: the load record carries the answer. What the request refuses
// (-9) the load refuses before any row (-27), and a Success answer's SizeMem
// is the bytes of the rows the load delivers, each padded to four.
struct SizeCase {
  const char* name;
  std::string_view values;
  std::int32_t info;
  std::int32_t size_mem = 0;  // when the request succeeds
  int rows_in_file = -1;      // -1: every row; fewer, and the load ends with -7 after them
};

const SizeCase kSizeCases[] = {
    {"TenByFive", "10 5 2 1", kSuccess, 60},
    {"SixteenBits", "3 2 65535 2", kSuccess, 16},
    {"TwentyFourBits", "5 2 70000 2", kSuccess, 32},
    {"ThirtyTwoBits", "3 1 4294967295 2", kSuccess, 12},
    {"ByteCodedIgnoresCharsPerPixel", "1 1 257 8", kSuccess, 4},
    {"Largest8Bit", "32767 32767 2 1", kSuccess, 1073709056, 1},
    {"Largest16Bit", "32767 32767 65535 2", kSuccess, 2147418112, 1},
    {"Widest24BitThatFits", "21845 32767 16777215 2", kSuccess, 2147418112, 1},
    {"Wider24BitTooLarge", "21846 32767 16777215 2", kFileFormat},
    {"Largest24BitTooLarge", "32767 32767 16777215 2", kFileFormat},
    {"Largest32BitTooLarge", "32767 32767 4294967295 2", kFileFormat},
    {"ZeroSize", "0 0 1 1", kFileFormat},
    {"WidthNegative", "-5 3 2 1", kFileFormat},
    {"HeightZero", "3 0 2 1", kFileFormat},
    {"Width32768", "32768 1 1 1", kFileFormat},
    {"Width40000", "40000 10 1 1", kFileFormat},
    {"Height32768", "1 32768 1 1", kFileFormat},
    {"TenBillionPixels", "100000 100000 2 1", kFileFormat},
    {"ZeroColors", "1 1 0 1", kFileFormat},
    {"ZeroCharsPerPixel", "1 1 2 0", kFileFormat},
    {"NegativeCharsPerPixel", "1 1 2 -1", kFileFormat},
    {"EightCharsPerPixel", "1 1 2 8", kFileFormat},
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

constexpr std::string_view kCodeAlphabet =
    ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string Code(std::size_t k, std::size_t length) {
  std::string code(length - 1, '.');
  if (length == 1) return code + kCodeAlphabet[k];
  code.back() = kCodeAlphabet[k / 64];
  return code + kCodeAlphabet[k % 64];
}

// A file for `values` ("width height colors chars-per-pixel", at most 64
// colors in palette mode) whose rows the load delivers as `rows`, with
// `bytes_per_pixel` bytes a pixel: byte b of row y is (b + y + 1) modulo the
// number of codes.
std::string FileFor(std::string_view values, std::size_t bytes_per_pixel, int rows_in_file,
                    std::vector<Bytes>& rows) {
  int width = 0;
  int height = 0;
  unsigned long colors = 0;
  int chars = 0;
  EXPECT_EQ(
      std::sscanf(std::string(values).c_str(), "%d %d %lu %d", &width, &height, &colors, &chars),
      4);
  const bool byte_coded = colors > 256;
  const std::size_t codes = byte_coded ? 256 : colors;
  const std::size_t length = byte_coded ? 2 : static_cast<std::size_t>(chars);
  std::string text = "/* XPM */\nstatic char *pic[] = {\n\"" + std::string(values) + "\",\n";
  for (std::size_t k = 0; k < codes; ++k) text += "\"" + Code(k, length) + " c #102030\",\n";
  const int count = rows_in_file < 0 ? height : rows_in_file;
  for (int y = 0; y < count; ++y) {
    Bytes row(static_cast<std::size_t>(width) * bytes_per_pixel);
    text += '"';
    for (std::size_t b = 0; b < row.size(); ++b) {
      row[b] = static_cast<std::uint8_t>((b + static_cast<std::size_t>(y) + 1) % codes);
      text += Code(row[b], length);
    }
    text += "\",\n";
    rows.push_back(std::move(row));
  }
  return text + "};\n";
}

class SizeAgreementTest : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeAgreementTest, InformationNeverUnderstatesTheLoad) {
  const SizeCase& c = GetParam();
  StreamScript script;
  script.data = "/* XPM */\n\"" + std::string(c.values) + "\"";
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
  FILEINFO info = Untouched();
  Codec codec;
  {
    INFODISPATCH record =
        Quillon::Host::MakeInfoRecord(&info, Quillon::Host::OpenScripted(&script), &redirects);
    EXPECT_EQ(codec.fltInfo(&record), c.info);
    (void)redirects.Close(record.fd);
  }

  Quillon::Host::RowRecorder recorder;
  std::vector<Bytes> expected;
  if (c.info == kSuccess) {
    EXPECT_EQ(info.SizeMem, c.size_mem);
    const auto bytes_per_pixel = static_cast<std::size_t>(info.BitsPerPixel / 8);
    script.data = FileFor(c.values, bytes_per_pixel, c.rows_in_file, expected);
    recorder.row_bytes = static_cast<std::size_t>(info.Width) * bytes_per_pixel;
    EXPECT_EQ(static_cast<std::int64_t>(info.SizeMem),
              static_cast<std::int64_t>((recorder.row_bytes + 3) / 4 * 4) * info.Height);
  } else {
    EXPECT_TRUE(info == Untouched());
  }
  Bitmap bitmap;
  script.opens = script.closes = 0;
  LOADDISPATCH record = Quillon::Host::MakeLoadRecord(L"pic.xpm", &redirects, &bitmap, &info,
                                                      Quillon::Host::RecordRow, &recorder);
  const std::int32_t load = codec.fltLoad(&record);
  if (c.info != kSuccess) {
    EXPECT_EQ(load, kUnsupported);
  } else {
    EXPECT_EQ(load, c.rows_in_file < 0 ? kSuccess : kFileRead);
  }
  std::vector<Bytes> delivered;
  for (const auto& row : recorder.rows) delivered.push_back(row.bytes);
  EXPECT_EQ(delivered, expected);
  EXPECT_EQ(script.opens, 1);
  EXPECT_EQ(script.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeAgreementTest, testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The host asks for information on one file, prepares its bitmap from the
// answer, and the load opens another (renamed over, a second writer): when
// its values line gives another width, height or depth, the load fails
// before the palette or any row, with the stream closed once and nothing
// left behind. The rows go to the reference host's store, which reads a
// whole row of the prepared bitmap from what the codec hands it.
TEST(CodecTest, LoadRefusesFileThatChangedSinceInformation) {
  struct Case {
    const char* name;
    std::string_view asked;
    std::string_view loaded;
    std::int32_t result;
  };
  static const Case kCases[] = {
      {"Same", "4 3 2 1", "4 3 2 1", kSuccess},
      {"OtherColorsSameDepth", "4 3 2 1", "4 3 40 2", kSuccess},
      {"Wider", "4 3 2 1", "5 3 2 1", kFileFormat},
      {"Narrower", "3000 1 2 1", "1 1 2 1", kFileFormat},
      {"Taller", "4 3 2 1", "4 4 2 1", kFileFormat},
      {"DeeperSameSize", "4 3 2 1", "4 3 300 2", kFileFormat},
      {"RefusedValues", "4 3 2 1", "0 0 1 1", kFileFormat},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StreamScript script;
    std::vector<Bytes> ignored;
    script.data = FileFor(c.asked, 1, -1, ignored);
    const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
    FILEINFO info = Untouched();
    Codec codec;
    INFODISPATCH info_record =
        Quillon::Host::MakeInfoRecord(&info, Quillon::Host::OpenScripted(&script), &redirects);
    ASSERT_EQ(codec.fltInfo(&info_record), kSuccess);
    (void)redirects.Close(info_record.fd);

    const FILEINFO answer = info;
    script.data = FileFor(c.loaded, 1, -1, ignored);
    script.opens = script.closes = 0;
    // What the script records of the load is kept outside the scope.
    script.calls.reserve(script.calls.size() + 8);
    script.opened_name.reserve(16);
    std::int32_t result = 0;
    const AllocationScope scope;
    {
      Bitmap bitmap;
      ASSERT_TRUE(bitmap.Allocate(info.BitsPerPixel, info.Width, info.Height));
      LOADDISPATCH record = Quillon::Host::MakeLoadRecord(L"pic.xpm", &redirects, &bitmap, &info);
      result = codec.fltLoad(&record);
      if (result != kSuccess) {
        EXPECT_TRUE(bitmap.Palette().empty());
        EXPECT_EQ(bitmap.Row(0)[0], 0) << "row 0 was stored";
      }
    }
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(info == answer) << "the answer is passed on, not changed";
    EXPECT_EQ(script.opens, 1);
    EXPECT_EQ(script.closes, 1);
    EXPECT_EQ(scope.Stats().live_bytes, 0u);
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
  Quillon::Testing::ExpectSameRows(a.rows, b.rows);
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
