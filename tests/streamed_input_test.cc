// SPDX-License-Identifier: MIT
// The reference host's StreamedInput: an input that cannot seek, read only
// as far as its streams ask, every stream starting at byte 0 over the bytes
// kept, seeks that never read, and the failed read kept for the caller.
#include "quillon-xpm/host/streamed_input.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "quillon-xpm/host/stream.h"

namespace {

using Quillon::Host::KernelStream;
using Quillon::Host::StreamedInput;
using Quillon::Kernel::Codecs::SeekOrigin;

// A pipe holding `bytes` (at most the pipe's buffer), its write end kept
// open (the data has not ended) unless closed with End().
class Pipe {
 public:
  explicit Pipe(const std::string& bytes) {
    EXPECT_EQ(::pipe(fds_), 0);
    EXPECT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    End();
    ::close(fds_[0]);
  }
  [[nodiscard]] int read_end() const { return fds_[0]; }
  void End() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

using Quillon::Host::StreamPtr;

// Up to `count` bytes, one Read call each, as a codec reads.
std::string ReadBytes(KernelStream* stream, std::size_t count) {
  std::string bytes;
  std::uint8_t c = 0;
  while (bytes.size() < count && Quillon::Host::StreamRead(stream, &c, 1) == 1) {
    bytes += static_cast<char>(c);
  }
  return bytes;
}

struct SeekCase {
  const char* name;
  bool ended;  // the writer has closed and a read has met the end
  std::int64_t offset;
  SeekOrigin origin;
  std::int64_t answer;
  const char* then_read;  // the next four bytes
};

// Each stream has read "01" of "0123456789" when it seeks.
const SeekCase kSeeks[] = {
    // Before the end is known, End does not read on to learn it: the stream
    // is at the end until the next seek, and the answer is -1.
    {"EndWhileTheDataGoesOn", false, 0, SeekOrigin::End, -1, ""},
    {"EndBeforeTheEndIsKnownEvenBack", false, -3, SeekOrigin::End, -1, ""},
    {"BeginRewinds", false, 0, SeekOrigin::Begin, 0, "0123"},
    {"BeginForward", false, 5, SeekOrigin::Begin, 5, "5678"},
    {"BeforeTheBeginning", false, -1, SeekOrigin::Begin, -1, "2345"},
    // Once the data has ended, its size is known and End answers it.
    {"EndOnceEnded", true, 0, SeekOrigin::End, 10, ""},
    {"BackFromTheEnd", true, -3, SeekOrigin::End, 7, "789"},
    {"BackBeforeTheBeginning", true, -11, SeekOrigin::End, -1, "2345"},
    {"PastTheEnd", true, 20, SeekOrigin::Begin, 20, ""},
    {"FarPastTheEnd", true, INT64_MAX, SeekOrigin::End, -1, "2345"},
};

class StreamedSeekTest : public testing::TestWithParam<SeekCase> {};

TEST_P(StreamedSeekTest, SeekNeverReads) {
  const SeekCase& c = GetParam();
  Pipe pipe("0123456789");
  StreamedInput input(pipe.read_end());
  if (c.ended) {
    pipe.End();
    EXPECT_FALSE(input.HoldsAtLeast(11));
    EXPECT_TRUE(input.ended());
  }
  const StreamPtr stream(input.NewStream());
  ASSERT_EQ(ReadBytes(stream.get(), 2), "01");
  const std::uint64_t held = input.held();
  EXPECT_EQ(Quillon::Host::StreamSeek(stream.get(), c.offset, c.origin), c.answer);
  EXPECT_EQ(input.held(), held);
  EXPECT_EQ(ReadBytes(stream.get(), 4), c.then_read);
  // A rewind always works, and reads the same bytes again.
  EXPECT_EQ(Quillon::Host::StreamSeek(stream.get(), 0, SeekOrigin::Begin), 0);
  EXPECT_EQ(ReadBytes(stream.get(), 10), "0123456789");
}

INSTANTIATE_TEST_SUITE_P(Seeks, StreamedSeekTest, testing::ValuesIn(kSeeks),
                         [](const auto& info) { return std::string(info.param.name); });

// Streams read at their own pace over several pieces: one byte by byte, one
// in blocks that straddle the pieces, each window staying valid while the
// other reads on.
TEST(StreamedInputTest, StreamsReadTheSameBytesAtTheirOwnPace) {
  std::string data(3 * StreamedInput::kPieceSize + 12345, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    const ssize_t put = ::write(fds[1], data.data(), data.size());
    EXPECT_EQ(put, static_cast<ssize_t>(data.size()));
    ::close(fds[1]);
  });
  std::string by_byte;
  std::string by_block;
  {
    StreamedInput input(fds[0]);
    const StreamPtr one(input.NewStream());
    const StreamPtr other(input.NewStream());
    std::vector<std::uint8_t> block(1000);
    bool more = true;
    while (more) {
      const std::string bytes = ReadBytes(one.get(), 7);
      by_byte += bytes;
      const std::uint32_t got = Quillon::Host::StreamRead(other.get(), block.data(),
                                                          static_cast<std::uint32_t>(block.size()));
      by_block.append(block.begin(), block.begin() + got);
      more = !bytes.empty() || got != 0;
    }
    EXPECT_EQ(input.held(), data.size());
    EXPECT_EQ(input.read_error(), 0);
  }
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(by_byte, data);
  EXPECT_EQ(by_block, data);
}

// The question reads no further than it asks, in pieces from the descriptor.
TEST(StreamedInputTest, HoldsAtLeastReadsOnlyAsFarAsItAsks) {
  Pipe pipe(std::string(50000, 'x'));
  StreamedInput input(pipe.read_end());
  EXPECT_TRUE(input.HoldsAtLeast(0));
  EXPECT_EQ(input.held(), 0u);
  EXPECT_TRUE(input.HoldsAtLeast(20000));
  EXPECT_GE(input.held(), 20000u);
  EXPECT_FALSE(input.ended());
  pipe.End();
  EXPECT_TRUE(input.HoldsAtLeast(50000));
  EXPECT_FALSE(input.HoldsAtLeast(50001));
  EXPECT_TRUE(input.ended());
  EXPECT_EQ(input.held(), 50000u);
  const StreamPtr stream(input.NewStream());
  EXPECT_EQ(ReadBytes(stream.get(), 60000), std::string(50000, 'x'));
}

// A read that fails ends the data, and its reason is kept.
TEST(StreamedInputTest, FailedReadEndsTheDataAndIsKept) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);  // never connected
  ASSERT_GE(fd, 0);
  {
    StreamedInput input(fd);
    const StreamPtr stream(input.NewStream());
    EXPECT_EQ(ReadBytes(stream.get(), 1), "");
    EXPECT_TRUE(input.ended());
    EXPECT_NE(input.read_error(), 0);
    EXPECT_FALSE(input.HoldsAtLeast(1));
  }
  ::close(fd);
}

}  // namespace
