// SPDX-License-Identifier: MIT
// Block reads (XpmOptionBlockReads) held against one Read a byte: on every
// fixture, sample, fuzz corpus file, generated file and, when the gdk-pixbuf
// tests fetched them, every real Debian icon, the information request and
// the load give the same answers, rows, palettes, result codes and failure
// records with and without the option, whatever the pieces the host's Read
// serves, wherever the data ends, on a host that cannot seek and on one whose
// Read claims more than it was asked for. The reference host's streams keep
// the promise the option stands for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/file_stream.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/scripted_stream.h"
#include "reader/byte_source.h"
#include "reader/char_reader.h"
#include "reader/values_line.h"
#include "tests/support/alloc_fail.h"
#include "tests/support/test_util.h"
#include "tests/support/xpm_text.h"

namespace {

namespace fs = std::filesystem;
using namespace Quillon::Kernel::Codecs;
using Quillon::Host::StreamScript;
using Quillon::Testing::LoadRun;
using Quillon::Testing::RunLoad;

struct Sample {
  std::string name;
  std::string bytes;
};

void AddFolder(const fs::path& folder, std::vector<Sample>& samples, bool recursive = false) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return;
  std::vector<fs::path> paths;
  const auto add = [&](const fs::directory_entry& entry) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  };
  if (recursive) {
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
      if (entry.path().extension() == ".xpm") add(entry);
    }
  } else {
    for (const auto& entry : fs::directory_iterator(folder, error)) add(entry);
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    samples.push_back({path.filename().string(), Quillon::Testing::ReadFileBytes(path.string())});
  }
}

// A palette file of `colors` colors at `cpp` characters a pixel: hexadecimal,
// named and "None" colors, comments between some lines, pixels drawn from the
// colors in a pattern of the position.
std::string PaletteXpm(int width, int height, int cpp, int colors) {
  constexpr std::string_view kChars =
      ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@$%&*=-;:>,<[]{}|~^";
  const auto code = [&](int k) {
    std::string text;
    for (int i = 0; i < cpp; ++i) {
      text += kChars[static_cast<std::size_t>(k) % kChars.size()];
      k /= static_cast<int>(kChars.size());
    }
    return text;
  };
  std::string text = "/* XPM */\nstatic char * sample[] = {\n\"" + std::to_string(width) + " " +
                     std::to_string(height) + " " + std::to_string(colors) + " " +
                     std::to_string(cpp) + "\",\n";
  const char* const names[] = {"red", "dark slate grey", "LightGray", "navy"};
  for (int k = 0; k < colors; ++k) {
    text += "\"" + code(k) + " c ";
    if (k == 1) {
      text += "None";
    } else if (k % 5 == 2) {
      text += names[k % 4];
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%02X%02X%02X", (k * 37) & 255, (k * 11) & 255, k & 255);
      text += hex;
    }
    text += "\",";
    text += k % 3 == 0 ? " /* a comment */\n" : "\n";
  }
  text += "/* pixels */\n";
  for (int y = 0; y < height; ++y) {
    text += "\"";
    for (int x = 0; x < width; ++x) text += code((x * 7 + y * 3) % colors);
    text += y + 1 < height ? "\",\n" : "\"\n};\n";
  }
  return text;
}

// A byte-coded file of `bits` (16, 24, 32) of `width` x `height` pixels.
std::string ByteCodedXpm(int width, int height, int bits) {
  const int bytes = bits / 8;
  const char* const count = bits == 16 ? "65535" : bits == 24 ? "16777215" : "4294967295";
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::vector<std::uint8_t> row;
    for (int x = 0; x < width * bytes; ++x) row.push_back(static_cast<std::uint8_t>(x * 5 + y));
    rows.push_back(Quillon::Testing::Spell(row));
  }
  return Quillon::Testing::TwoCharXpm(
      std::to_string(width) + " " + std::to_string(height) + " " + count + " 2", rows);
}

std::vector<Sample> Generated() {
  using Quillon::Testing::TrueColorXpm;
  return {
      {"palette-1cpp", PaletteXpm(40, 30, 1, 12)},
      {"palette-2cpp", PaletteXpm(50, 20, 2, 200)},
      {"palette-3cpp", PaletteXpm(17, 9, 3, 256)},
      {"palette-7cpp", PaletteXpm(9, 4, 7, 5)},
      // Rows longer than a block of the reader's buffer.
      {"palette-wide-7cpp", PaletteXpm(10000, 2, 7, 4)},
      {"byte-coded-wide-16", ByteCodedXpm(20000, 2, 16)},
      {"byte-coded-24", ByteCodedXpm(13, 5, 24)},
      {"byte-coded-32", ByteCodedXpm(7, 3, 32)},
      {"true-color-2cpp", TrueColorXpm(64, 40, 2, 1770).text},
      {"true-color-3cpp", TrueColorXpm(30, 20, 3, 600, true).text},
      {"true-color-wide-4cpp", TrueColorXpm(20000, 1, 4, 300).text},
  };
}

const std::vector<Sample>& Corpus() {
  static const std::vector<Sample> corpus = [] {
    const fs::path root = fs::path(XPM_TEST_DATA_DIR) / ".." / "..";
    std::vector<Sample> samples;
    AddFolder(fs::path(XPM_TEST_DATA_DIR), samples);
    AddFolder(root / "samples", samples);
    for (const char* target : {"info", "load", "round_trip", "pixbuf"}) {
      AddFolder(root / "fuzz" / "corpus" / target, samples);
      AddFolder(root / "fuzz" / "crashers" / target, samples);
    }
    for (Sample& s : Generated()) samples.push_back(std::move(s));
    return samples;
  }();
  return corpus;
}

// The hosts' options the comparisons run under, each with and without blocks.
constexpr XpmOptions kOptionSets[] = {
    XpmOptionsNone,
    XpmOptionsFullColor,
    XpmOptionsFullColor | XpmOptionChannelsBgra,
};

// The bytes of one decoded row, by the file's own values line (0 when the
// load will not get to its rows).
std::size_t RowBytesOf(const std::string& bytes, XpmOptions options) {
  const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  const std::unique_ptr<KernelStream> stream(Quillon::Host::OpenMemoryReader(data));
  XpmResetReader();
  ValuesText values;
  if (!XpmReadValuesText(XpmByteReads{Quillon::Host::StreamRead, stream.get()}, values)) return 0;
  ValuesGeometry geometry;
  if (!XpmCheckValues(XpmScanValues(values.view()), geometry, options)) return 0;
  return static_cast<std::size_t>(geometry.width) * geometry.bitsPerPixel / 8;
}

struct InfoRun {
  std::int32_t result = 0;
  FILEINFO info;
  int closes = 0;
};

// The information request; the request's allocation `fail_at` fails.
InfoRun RunInfo(StreamScript script, XpmOptions options,
                std::size_t fail_at = Quillon::Testing::AllocationScope::kNone) {
  InfoRun run;
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
  KernelStream* stream = Quillon::Host::OpenScripted(&script);
  INFODISPATCH record = Quillon::Host::MakeInfoRecord(&run.info, stream, &redirects);
  Codec codec(options);
  {
    const Quillon::Testing::AllocationScope scope(fail_at);
    run.result = codec.fltInfo(&record);
  }
  run.closes = script.closes;
  (void)redirects.Close(stream);
  return run;
}

void ExpectSameInfo(const InfoRun& bytes, const InfoRun& blocks) {
  EXPECT_EQ(bytes.result, blocks.result);
  Quillon::Testing::ExpectSameFileInfo(bytes.info, blocks.info);
  EXPECT_EQ(blocks.closes, 0);
}

void ExpectSameFailure(const XpmLoadFailure& a, const XpmLoadFailure& b) {
  EXPECT_EQ(a.cause, b.cause);
  EXPECT_EQ(a.row, b.row);
  EXPECT_EQ(a.pixel, b.pixel);
  EXPECT_EQ(a.colorLine, b.colorLine);
  EXPECT_EQ(a.colorLines, b.colorLines);
  EXPECT_EQ(a.codeLength, b.codeLength);
  EXPECT_EQ(std::string(a.code, sizeof a.code), std::string(b.code, sizeof b.code));
}

void ExpectSameLoad(const LoadRun& bytes, const LoadRun& blocks) {
  EXPECT_EQ(bytes.result, blocks.result);
  Quillon::Testing::ExpectSameRows(bytes.rows, blocks.rows);
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(bytes.palette_set, blocks.palette_set);
  ASSERT_EQ(bytes.palette.size(), blocks.palette.size());
  for (std::size_t i = 0; i < bytes.palette.size(); ++i) {
    EXPECT_EQ(bytes.palette[i].rgbRed, blocks.palette[i].rgbRed);
    EXPECT_EQ(bytes.palette[i].rgbGreen, blocks.palette[i].rgbGreen);
    EXPECT_EQ(bytes.palette[i].rgbBlue, blocks.palette[i].rgbBlue);
    EXPECT_EQ(bytes.palette[i].rgbReserved, blocks.palette[i].rgbReserved);
  }
  EXPECT_EQ(bytes.palette_cleared, blocks.palette_cleared);
  ExpectSameFailure(bytes.failure, blocks.failure);
  EXPECT_EQ(blocks.script.opens, 1);
  EXPECT_EQ(blocks.script.closes, 1);
}

// What one Read a byte gives for `script` under `options`.
struct ByteResults {
  InfoRun info;
  LoadRun load;
};

ByteResults ByteRun(const StreamScript& script, std::size_t row_bytes, XpmOptions options) {
  return {RunInfo(script, options), RunLoad(script, row_bytes, -1, 0, options)};
}

// Blocks for `script` (its pieces, seeks, claims) against `expected`.
void ExpectBlocksAgree(const ByteResults& expected, const StreamScript& script,
                       std::size_t row_bytes, XpmOptions options) {
  const XpmOptions blocks = options | XpmOptionBlockReads;
  {
    SCOPED_TRACE("information request");
    ExpectSameInfo(expected.info, RunInfo(script, blocks));
  }
  SCOPED_TRACE("load");
  ExpectSameLoad(expected.load, RunLoad(script, row_bytes, -1, 0, blocks));
}

StreamScript ScriptOf(const std::string& bytes) {
  StreamScript script;
  script.data = bytes;
  return script;
}

TEST(BlockReadsTest, EveryFileAnyPiecesAgree) {
  // Pieces of every size up to 17 bytes, and some that put a block's end
  // anywhere in a line.
  std::vector<std::size_t> pieces;
  for (std::size_t k = 1; k <= 17; ++k) pieces.push_back(k);
  for (const std::size_t k : {61u, 509u, 4093u, 65537u}) pieces.push_back(k);
  pieces.push_back(StreamScript::kNever);
  for (const Sample& sample : Corpus()) {
    SCOPED_TRACE(sample.name);
    for (const XpmOptions options : kOptionSets) {
      SCOPED_TRACE("options " + std::to_string(options));
      const std::size_t row_bytes = RowBytesOf(sample.bytes, options);
      const ByteResults expected = ByteRun(ScriptOf(sample.bytes), row_bytes, options);
      for (const std::size_t piece : pieces) {
        // Files of long rows, in pieces of a few bytes, take long under the
        // sanitizers and add nothing the small pieces of small files miss.
        if (piece < 61 && sample.bytes.size() > 40000 && piece % 4 != 1) continue;
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        StreamScript script = ScriptOf(sample.bytes);
        script.read_piece = piece;
        ExpectBlocksAgree(expected, script, row_bytes, options);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(BlockReadsTest, EveryTruncationAgrees) {
  for (const Sample& sample : Corpus()) {
    if (sample.bytes.size() > 3000) continue;
    SCOPED_TRACE(sample.name);
    for (const XpmOptions options : {XpmOptionsNone, XpmOptionsFullColor}) {
      const std::size_t row_bytes = RowBytesOf(sample.bytes, options);
      for (std::size_t end = 0; end < sample.bytes.size(); ++end) {
        SCOPED_TRACE("ends after " + std::to_string(end) + " bytes");
        StreamScript script = ScriptOf(sample.bytes);
        script.end_at = end;
        const ByteResults expected = ByteRun(script, row_bytes, options);
        for (const std::size_t piece : {StreamScript::kNever, std::size_t{3}}) {
          script.read_piece = piece;
          ExpectBlocksAgree(expected, script, row_bytes, options);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// A stream that cannot seek (a pipe): the probe's rewinds fail and reading
// goes on from where the match left it, as it does byte by byte.
TEST(BlockReadsTest, HostThatCannotSeekAgrees) {
  for (const Sample& sample : Corpus()) {
    SCOPED_TRACE(sample.name);
    for (const XpmOptions options : kOptionSets) {
      const std::size_t row_bytes = RowBytesOf(sample.bytes, options);
      StreamScript script = ScriptOf(sample.bytes);
      script.refuse_seek = true;
      const ByteResults expected = ByteRun(script, row_bytes, options);
      for (const std::size_t piece : {StreamScript::kNever, std::size_t{5}}) {
        script.read_piece = piece;
        ExpectBlocksAgree(expected, script, row_bytes, options);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A Read that answers more bytes than it was asked for is the end of data,
// for blocks as for one byte; nothing past what it was asked for is read.
TEST(BlockReadsTest, ReadClaimingMoreThanAskedIsTheEnd) {
  const std::string text = PaletteXpm(40, 30, 1, 12);
  for (const std::uint32_t claim : {1u, 1000u}) {
    StreamScript script = ScriptOf(text);
    script.overstate = claim;
    const ByteResults expected = ByteRun(script, 40, XpmOptionsNone);
    EXPECT_EQ(expected.load.result, Quillon::Testing::Results::kInvalidHeader);
    ExpectBlocksAgree(expected, script, 40, XpmOptionsNone);
  }
}

// The row callback's stop and a Read that throws end the load alike; with
// blocks the throw comes when the block that holds its byte is read, so
// only the result, the cause and the close are the same, not the rows.
TEST(BlockReadsTest, StopsAndThrowsEndTheLoadAlike) {
  const std::string text = PaletteXpm(40, 30, 2, 200);
  for (const XpmOptions options : {XpmOptionsNone, XpmOptionBlockReads}) {
    SCOPED_TRACE(options);
    StreamScript script = ScriptOf(text);
    const LoadRun stopped = RunLoad(script, 40, 4, 42, options);
    EXPECT_EQ(stopped.result, 42);
    EXPECT_EQ(stopped.rows.size(), 5u);
    EXPECT_EQ(stopped.failure.cause, XpmLoadFailureCause::Stopped);
    EXPECT_EQ(stopped.script.closes, 1);
    for (const std::size_t at : {std::size_t{0}, std::size_t{9}, text.size() / 2, text.size() - 9}) {
      script.throw_at = at;
      const LoadRun thrown = RunLoad(script, 40, -1, 0, options);
      EXPECT_EQ(thrown.result, Quillon::Testing::Results::kFileFormat);
      EXPECT_EQ(thrown.failure.cause, XpmLoadFailureCause::Exception);
      EXPECT_EQ(thrown.script.closes, 1);
    }
  }
}

// With blocks a load asks the host for whole blocks, not bytes.
TEST(BlockReadsTest, LoadReadsInBlocks) {
  const std::string text = PaletteXpm(300, 300, 2, 200);  // about 180 KB
  StreamScript script = ScriptOf(text);
  const LoadRun bytes = RunLoad(script, 300, -1, 0, XpmOptionsNone);
  const LoadRun blocks = RunLoad(script, 300, -1, 0, XpmOptionBlockReads);
  ExpectSameLoad(bytes, blocks);
  EXPECT_GT(bytes.script.reads, text.size() / 2);
  EXPECT_LE(blocks.script.reads, text.size() / XpmReadBuffer::kLoadBlock + 2);
}

// Without memory for its buffer a request reads one byte a Read, to the same
// result; a buffer that cannot grow for a long row reads that row through
// the buffer it has.
TEST(BlockReadsTest, NoMemoryForTheBufferReadsByteByByte) {
  for (const char* name : {"palette-2cpp", "palette-wide-7cpp", "true-color-wide-4cpp"}) {
    SCOPED_TRACE(name);
    const auto it = std::find_if(Corpus().begin(), Corpus().end(),
                                 [&](const Sample& s) { return s.name == name; });
    ASSERT_NE(it, Corpus().end());
    const std::size_t row_bytes = RowBytesOf(it->bytes, XpmOptionsFullColor);
    const ByteResults expected = ByteRun(ScriptOf(it->bytes), row_bytes, XpmOptionsFullColor);
    const XpmOptions blocks = XpmOptionsFullColor | XpmOptionBlockReads;
    ExpectSameInfo(expected.info, RunInfo(ScriptOf(it->bytes), blocks, 0));
    // The load's allocation 0 is the host's stream, 1 the buffer.
    for (std::size_t fail_at = 1; fail_at < 8; ++fail_at) {
      SCOPED_TRACE("allocation " + std::to_string(fail_at) + " fails");
      LoadRun run;
      {
        const Quillon::Testing::AllocationScope scope(fail_at);
        run = RunLoad(ScriptOf(it->bytes), row_bytes, -1, 0, blocks);
      }
      if (run.result == Quillon::Testing::Results::kNoMemory) {
        EXPECT_EQ(run.failure.cause, XpmLoadFailureCause::NoMemory);
      } else {
        ExpectSameLoad(expected.load, run);
      }
    }
  }
}

// What a host promises with the option, kept by the reference host's streams:
// a Read of any count gives that many bytes unless the data ends first, from
// memory, from a file, and from a pipe whose writer gives a few bytes at a
// time.
TEST(BlockReadsTest, ReferenceStreamsServeAnyCount) {
  std::string data(150000, 'x');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  const auto read_all = [&](KernelStream* stream) {
    std::vector<std::uint8_t> got(data.size() + 10);
    std::size_t at = 0;
    for (const std::uint32_t count : {1u, 4093u, 65536u, 100000u}) {
      const std::uint32_t n = Quillon::Host::StreamRead(stream, got.data() + at, count);
      EXPECT_EQ(n, std::min<std::size_t>(count, data.size() - at)) << "count " << count;
      at += n;
    }
    EXPECT_EQ(Quillon::Host::StreamRead(stream, got.data(), 1), 0u);
    got.resize(at);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin(), data.end(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  };
  {
    SCOPED_TRACE("memory");
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    const Quillon::Host::StreamPtr stream(Quillon::Host::OpenMemoryReader(bytes));
    read_all(stream.get());
  }
  const std::string path = std::string(XPM_TEST_BINARY_DIR) + "/block_reads_any_count.bin";
  {
    SCOPED_TRACE("file");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), out), data.size());
    ASSERT_EQ(std::fclose(out), 0);
    const Quillon::Host::StreamPtr stream(Quillon::Host::OpenFileForReading(path));
    ASSERT_NE(stream, nullptr);
    read_all(stream.get());
    std::remove(path.c_str());
  }
  {
    SCOPED_TRACE("pipe");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
      for (std::size_t at = 0; at < data.size(); at += 999) {
        const std::size_t n = std::min<std::size_t>(999, data.size() - at);
        if (::write(ends[1], data.data() + at, n) != static_cast<ssize_t>(n)) break;
        if (at % 9990 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ::close(ends[1]);
    });
    const Quillon::Host::StreamPtr stream(Quillon::Host::OpenFileStream(ends[0], false));
    read_all(stream.get());
    writer.join();
  }
}

// The real icons the gdk-pixbuf tests fetch (fetch_icons.sh), when they are
// there.
TEST(BlockReadsIconsTest, EveryIconAgrees) {
  std::vector<Sample> icons;
  AddFolder(XPM_ICONS_DIR, icons, true);
  if (icons.empty()) GTEST_SKIP() << "no icons in " << XPM_ICONS_DIR;
  for (const Sample& icon : icons) {
    SCOPED_TRACE(icon.name);
    for (const XpmOptions options : {XpmOptionsNone, XpmOptionsFullColor}) {
      const std::size_t row_bytes = RowBytesOf(icon.bytes, options);
      const ByteResults expected = ByteRun(ScriptOf(icon.bytes), row_bytes, options);
      for (const std::size_t piece : {StreamScript::kNever, std::size_t{7}}) {
        StreamScript script = ScriptOf(icon.bytes);
        script.read_piece = piece;
        ExpectBlocksAgree(expected, script, row_bytes, options);
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
