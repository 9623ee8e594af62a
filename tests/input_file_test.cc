// The reference host's InputFile: one open file for the information request
// and the load, streams over it that start at the beginning and never move
// each other, inputs that cannot seek read whole, and the reason a file
// cannot be opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "codec/codec.h"
#include "host/bitmap.h"
#include "host/input_file.h"
#include "host/row_io.h"
#include "host/stream.h"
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

// Replacing the name between the information request and the load does not
// change what is loaded: both read the file opened first.
TEST(InputFileTest, LoadReadsTheFileTheInformationRequestRead) {
  const std::string path = Scratch("renamed.xpm");
  const std::string other = Scratch("other.xpm");
  Write(path, kWide);
  Write(other, kTall);
  InputFile input;
  std::string error;
  ASSERT_TRUE(input.Open(path, error)) << error;
  Codec codec;
  FILEINFO info;
  KernelStream* stream = input.NewStream();
  const auto redirects = input.Redirects();
  auto info_record = Quillon::Host::MakeInfoRecord(&info, stream, &redirects);
  ASSERT_EQ(codec.fltInfo(&info_record), 1);
  (void)Quillon::Host::StreamClose(stream);
  ASSERT_EQ(info.Width, 3);
  fs::rename(other, path);

  Quillon::Host::Bitmap bitmap;
  ASSERT_TRUE(bitmap.Allocate(info.BitsPerPixel, info.Width, info.Height));
  const std::wstring name = L"renamed.xpm";
  auto record = Quillon::Host::MakeLoadRecord(name.c_str(), &redirects, &bitmap, &info);
  ASSERT_EQ(codec.fltLoad(&record), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(bitmap.Row(0), bitmap.Row(0) + 3),
            (std::vector<std::uint8_t>{0, 1, 0}));
}

TEST(InputFileTest, StreamsKeepTheirOwnPositions) {
  const std::string path = Scratch("positions.xpm");
  Write(path, "0123456789");
  InputFile input;
  std::string error;
  ASSERT_TRUE(input.Open(path, error)) << error;
  EXPECT_EQ(input.size(), 10u);
  KernelStream* first = input.NewStream();
  KernelStream* second = input.NewStream();
  std::uint8_t bytes[4] = {};
  ASSERT_EQ(Quillon::Host::StreamRead(first, bytes, 4), 4u);
  EXPECT_EQ(ReadAll(second), "0123456789");
  EXPECT_EQ(ReadAll(first), "456789");
  EXPECT_EQ(Quillon::Host::StreamSeek(first, 0, Quillon::Kernel::Codecs::SeekOrigin::End), 10);
  EXPECT_EQ(Quillon::Host::StreamSeek(first, 0, Quillon::Kernel::Codecs::SeekOrigin::Begin), 0);
  EXPECT_EQ(ReadAll(first), "0123456789");
  (void)Quillon::Host::StreamClose(first);
  (void)Quillon::Host::StreamClose(second);
}

// A FIFO cannot seek: it is read whole, and every stream reads the copy.
TEST(InputFileTest, FifoIsReadWhole) {
  const std::string path = Scratch("input.fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] { Write(path, kWide); });
  InputFile input;
  std::string error;
  const bool opened = input.Open(path, error);
  writer.join();
  ASSERT_TRUE(opened) << error;
  EXPECT_EQ(input.size(), kWide.size());
  for (int i = 0; i < 2; ++i) {
    KernelStream* stream = input.NewStream();
    EXPECT_EQ(ReadAll(stream), kWide);
    (void)Quillon::Host::StreamClose(stream);
  }
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_TRUE(input.IsFile(status));
}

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
