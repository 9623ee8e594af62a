// SPDX-License-Identifier: MIT
// The reference host's InputFile: one open file for the information request
// and the load, streams over it that start at the beginning and never move
// each other, inputs that cannot seek read only as far as asked, and the
// reason a file cannot be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "quillon-xpm/codec/codec.h"
#include "quillon-xpm/host/bitmap.h"
#include "quillon-xpm/host/input_file.h"
#include "quillon-xpm/host/row_io.h"
#include "quillon-xpm/host/stream.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = std::filesystem;
using Quillon::Host::InputFile;
using Quillon::Host::KernelStream;
using Quillon::Kernel::Codecs::Codec;
using Quillon::Kernel::Codecs::FILEINFO;

const std::string kWide =
    "/* XPM */\nstatic char *a[] = {\n\"3 1 2 1\",\n\"a c #000000\",\n"
    "\"b c #FFFFFF\",\n\"aba\"\n};\n";
const std::string kTall =
    "/* XPM */\nstatic char *b[] = {\n\"1 2 1 1\",\n\"z c #00FF00\",\n"
    "\"z\",\n\"z\"\n};\n";

std::string Scratch(const std::string& name) {
  const fs::path dir = fs::path(XPM_TEST_BINARY_DIR) / "input_file_runs";
  fs::create_directories(dir);
  const fs::path path = dir / name;
  fs::remove_all(path);
  return path.string();
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadAll(KernelStream* stream) {
  std::string bytes;
  std::uint8_t c = 0;
  while (Quillon::Host::StreamRead(stream, &c, 1) == 1) bytes += static_cast<char>(c);
  return bytes;
}

// The information request on a new stream of `input`, as a host makes it.
std::int32_t AskInfo(Codec& codec, const InputFile& input, FILEINFO& info) {
  KernelStream* stream = input.NewStream();
  const auto redirects = input.Redirects();
  auto record = Quillon::Host::MakeInfoRecord(&info, stream, &redirects);
  const std::int32_t result = codec.fltInfo(&record);
  (void)Quillon::Host::StreamClose(stream);
  return result;
}

// A FIFO in the scratch folder fed by a thread with `bytes`; the thread keeps
// it open until Close(), so that its data has not ended before then. It
// never waits for a reader that does not come.
class FedFifo {
 public:
  FedFifo(const std::string& path, const std::string& bytes) : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    writer_ = std::thread([this, bytes] {
      int fd = -1;
      while (fd < 0 && !closing_) {
        fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (fd < 0) return;
      ::fcntl(fd, F_SETFL, 0);
      EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      // Closed when told, or after a while if the reader never says.
      for (int i = 0; i < 20000 && !closing_; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      closed_ = true;
      ::close(fd);
    });
  }
  FedFifo(const FedFifo&) = delete;
  FedFifo& operator=(const FedFifo&) = delete;
  ~FedFifo() { Close(); }

  void Close() {
    closing_ = true;
    if (writer_.joinable()) writer_.join();
  }
  // Whether the writer has closed its end.
  [[nodiscard]] bool closed() const { return closed_; }

 private:
  std::string path_;
  std::atomic<bool> closing_ = false;
  std::atomic<bool> closed_ = false;
  std::thread writer_;
};

struct RenameCase {
  const char* name;
  bool fifo;
};

const RenameCase kRenames[] = {{"RegularFile", false}, {"Fifo", true}};

class InputFileRenameTest : public testing::TestWithParam<RenameCase> {};

// Replacing the name between the information request and the load does not
// change what is loaded: both read the file opened first.
TEST_P(InputFileRenameTest, LoadReadsTheFileTheInformationRequestRead) {
  const std::string path = Scratch(std::string("renamed-") + GetParam().name + ".xpm");
  const std::string other = Scratch(std::string("other-") + GetParam().name + ".xpm");
  std::unique_ptr<FedFifo> fifo;
  if (GetParam().fifo) {
    fifo = std::make_unique<FedFifo>(path, kWide);
  } else {
    Write(path, kWide);
  }
  Write(other, kTall);
  InputFile input;
  std::string error;
  ASSERT_TRUE(input.Open(path, error)) << error;
  Codec codec;
  FILEINFO info;
  ASSERT_EQ(AskInfo(codec, input, info), 1);
  ASSERT_EQ(info.Width, 3);
  fs::rename(other, path);
  if (fifo) fifo->Close();

  Quillon::Host::Bitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(info.BitsPerPixel, info.Width, info.Height));
  const std::wstring name = L"renamed.xpm";
  const auto redirects = input.Redirects();
  auto record = Quillon::Host::MakeLoadRecord(name.c_str(), &redirects, &bitmap, &info);
  ASSERT_EQ(codec.fltLoad(&record), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(bitmap.Row(0), bitmap.Row(0) + 3),
            (std::vector<std::uint8_t>{0, 1, 0}));
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputFileRenameTest, testing::ValuesIn(kRenames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputFileTest, StreamsKeepTheirOwnPositions) {
  const std::string path = Scratch("positions.xpm");
  Write(path, "0123456789");
  InputFile input;
  std::string error;
  ASSERT_TRUE(input.Open(path, error)) << error;
  EXPECT_FALSE(input.streamed());
  EXPECT_EQ(input.held(), 10u);
  KernelStream* first = input.NewStream();
  KernelStream* second = input.NewStream();
  std::uint8_t bytes[4] = {};
  ASSERT_EQ(Quillon::Host::StreamRead(first, bytes, 4), 4u);
  EXPECT_EQ(ReadAll(second), "0123456789");
  EXPECT_EQ(ReadAll(first), "456789");
  EXPECT_EQ(Quillon::Host::StreamSeek(first, 0, Quillon::Kernel::Codecs::SeekOrigin::End), 10);
  // A target no position holds is refused, not wrapped around.
  EXPECT_EQ(Quillon::Host::StreamSeek(first, INT64_MAX, Quillon::Kernel::Codecs::SeekOrigin::End),
            -1);
  EXPECT_EQ(Quillon::Host::StreamSeek(first, 0, Quillon::Kernel::Codecs::SeekOrigin::Begin), 0);
  EXPECT_EQ(ReadAll(first), "0123456789");
  (void)Quillon::Host::StreamClose(first);
  (void)Quillon::Host::StreamClose(second);
}

// A regular file of at most kWholeReadBytes is read once, whole, by the
// first stream: the streams after it read those bytes, whatever the file
// holds by then. A larger one is read again from the disk by each stream.
TEST(InputFileTest, SmallFileIsReadOnce) {
  for (const std::uint64_t size : {std::uint64_t{10}, InputFile::kWholeReadBytes,
                                   InputFile::kWholeReadBytes + 1}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string path = Scratch("once.xpm");
    const std::string before(size, 'a');
    const std::string after(size, 'b');
    Write(path, before);
    InputFile input;
    std::string error;
    ASSERT_TRUE(input.Open(path, error)) << error;
    KernelStream* first = input.NewStream();
    EXPECT_EQ(ReadAll(first), before);
    (void)Quillon::Host::StreamClose(first);
    Write(path, after);  // the same file, rewritten in place
    KernelStream* second = input.NewStream();
    EXPECT_EQ(ReadAll(second), size <= InputFile::kWholeReadBytes ? before : after);
    (void)Quillon::Host::StreamClose(second);
  }
}

// A FIFO cannot seek: it is read as the requests ask, so the information
// request is answered while the writer still holds the FIFO open, and every
// stream reads from byte 0 what was kept.
TEST(InputFileTest, FifoIsReadAsTheRequestsAsk) {
  const std::string path = Scratch("input.fifo");
  FedFifo fifo(path, kWide);
  InputFile input;
  std::string error;
  ASSERT_TRUE(input.Open(path, error)) << error;
  EXPECT_TRUE(input.streamed());
  Codec codec;
  FILEINFO info;
  EXPECT_EQ(AskInfo(codec, input, info), 1);
  EXPECT_FALSE(fifo.closed()) << "the information request waited for the end of the data";
  fifo.Close();
  for (int i = 0; i < 2; ++i) {
    KernelStream* stream = input.NewStream();
    EXPECT_EQ(ReadAll(stream), kWide);
    (void)Quillon::Host::StreamClose(stream);
  }
  EXPECT_EQ(input.held(), kWide.size());
  EXPECT_EQ(input.read_error(), 0);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_TRUE(input.IsFile(status));
}

struct HoldsCase {
  const char* name;
  const char* path;  // in the scratch folder, or absolute
  std::uint64_t count;
  bool holds;
  std::uint64_t held_at_least;
  std::uint64_t held_at_most;  // what the question may have read
};

// "ten.txt" holds ten bytes, as a regular file and through a FIFO.
const HoldsCase kHolds[] = {
    {"FileOfTen", "ten.txt", 10, true, 10, 10},
    {"FileOfTenNotEleven", "ten.txt", 11, false, 10, 10},
    {"FifoOfTen", "ten.fifo", 10, true, 10, 10},
    {"FifoOfTenNotEleven", "ten.fifo", 11, false, 10, 10},
    {"FifoNothingAsked", "ten.fifo", 0, true, 0, 0},
    // An endless input is read only as far as asked, in 64 KiB pieces.
    {"EndlessCharacterDevice", "/dev/zero", 1000000, true, 1000000, 1000000 + 65536},
};

class InputFileHoldsTest : public testing::TestWithParam<HoldsCase> {};

TEST_P(InputFileHoldsTest, HoldsAtLeastReadsNoFurtherThanAsked) {
  const HoldsCase& c = GetParam();
  // Each case its own file: the cases may run at once.
  const std::string path =
      c.path[0] == '/' ? std::string(c.path) : Scratch(std::string(c.name) + "-" + c.path);
  std::unique_ptr<FedFifo> fifo;
  if (path.ends_with(".fifo")) {
    fifo = std::make_unique<FedFifo>(path, "0123456789");
  } else if (path.ends_with(".txt")) {
    Write(path, "0123456789");
  }
  InputFile input;
  std::string error;
  ASSERT_TRUE(input.Open(path, error)) << error;
  if (fifo) fifo->Close();  // the data ends after ten bytes
  EXPECT_EQ(input.HoldsAtLeast(c.count), c.holds);
  EXPECT_GE(input.held(), c.held_at_least);
  EXPECT_LE(input.held(), c.held_at_most);
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputFileHoldsTest, testing::ValuesIn(kHolds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputFileTest, SaysWhyAFileCannotBeOpened) {
  const std::string folder = Scratch("a-folder");
  fs::create_directories(folder);
  const std::string locked = Scratch("locked.xpm");
  Write(locked, kWide);
  fs::permissions(locked, fs::perms::none);
  struct Case {
    std::string path;
    const char* error;
  };
  const Case kCases[] = {
      {Scratch("missing.xpm"), "No such file or directory"},
      {folder, "is a directory"},
      {locked + "/x", "Not a directory"},
      {locked, "Permission denied"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    if (std::string(c.error) == "Permission denied" && ::geteuid() == 0)
      continue;  // root reads all
    InputFile input;
    std::string error;
    EXPECT_FALSE(input.Open(c.path, error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(InputFileTest, KnowsItsOwnFileUnderAnyName) {
  const std::string path = Scratch("own.xpm");
  const std::string hard_link = Scratch("own-link.xpm");
  const std::string copy = Scratch("copy.xpm");
  Write(path, kWide);
  Write(copy, kWide);
  fs::create_hard_link(path, hard_link);
  InputFile input;
  std::string error;
  ASSERT_TRUE(input.Open(path, error)) << error;
  struct stat status {};
  ASSERT_EQ(::stat(hard_link.c_str(), &status), 0);
  EXPECT_TRUE(input.IsFile(status));
  ASSERT_EQ(::stat(copy.c_str(), &status), 0);
  EXPECT_FALSE(input.IsFile(status));
}

}  // namespace
