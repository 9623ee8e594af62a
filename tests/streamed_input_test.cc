// SPDX-License-Identifier: MIT
// The reference host's StreamedInput: an input that cannot seek, read only
// as far as its streams ask, every stream starting at byte 0 over the bytes
// kept, seeks that never read, and the failed read kept for the caller.
#include "quillon-xpm/host/streamed_input.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// A pipe fed `data` by a thread of its own, which closes the write end once
// all is written; the read end is closed when the feeder goes.
class FedPipe {
 public:
  explicit FedPipe(const std::string& data) {
    EXPECT_EQ(::pipe(fds_), 0);
    writer_ = std::thread([this, &data] {
      const ssize_t put = ::write(fds_[1], data.data(), data.size());
      EXPECT_EQ(put, static_cast<ssize_t>(data.size()));
      ::close(fds_[1]);
    });
  }
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;
  ~FedPipe() {
    writer_.join();
    ::close(fds_[0]);
  }
  [[nodiscard]] int read_end() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  std::thread writer_;
};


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
    // Before the end is known, End does not read on to learn it: the answer
    // is -1, and the stream reads on from where it stood.
    {"EndWhileTheDataGoesOn", false, 0, SeekOrigin::End, -1, "2345"},
    {"EndBeforeTheEndIsKnownEvenBack", false, -3, SeekOrigin::End, -1, "2345"},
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
  const FedPipe pipe(data);
  std::string by_byte;
  std::string by_block;
  {
    StreamedInput input(pipe.read_end());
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

// Once the last stream is out, the pieces every open stream has passed are let
// go: a pass through many pieces holds a few, an open stream still at the
// start holds everything after it back until it closes, and the first piece
// stays for a stream opened later.
TEST(StreamedInputTest, LetsGoOfWhatEveryStreamHasPassedOnceTheLastIsOut) {
  constexpr std::size_t kPieces = 40;
  std::string data(kPieces * StreamedInput::kPieceSize, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 253);
  const FedPipe pipe(data);
  {
    StreamedInput input(pipe.read_end());
    const StreamPtr before(input.NewStream());
    EXPECT_EQ(ReadBytes(before.get(), 3), data.substr(0, 3));
    input.ReleaseReadBytes();
    StreamPtr last(input.NewStream());
    std::vector<std::uint8_t> block(5000);
    std::string through;
    // `before` stands in piece 0: everything the last stream reads is kept.
    while (through.size() < 10 * StreamedInput::kPieceSize) {
      const std::uint32_t got = Quillon::Host::StreamRead(last.get(), block.data(), 5000);
      ASSERT_NE(got, 0u);
      through.append(block.begin(), block.begin() + got);
    }
    EXPECT_GE(input.pieces_in_memory(), 10u);
    // Once it moves on, and later, only the pieces at the streams' windows stay.
    ASSERT_EQ(Quillon::Host::StreamSeek(before.get(), 10 * StreamedInput::kPieceSize,
                                        SeekOrigin::Begin),
              static_cast<std::int64_t>(10 * StreamedInput::kPieceSize));
    EXPECT_LE(input.pieces_in_memory(), 3u);
    std::size_t most = 0;
    for (;;) {
      const std::uint32_t got = Quillon::Host::StreamRead(last.get(), block.data(), 5000);
      if (got == 0) break;
      through.append(block.begin(), block.begin() + got);
      // `before` at piece 10 holds pieces from there on until the last passes it.
      if (through.size() > 12 * StreamedInput::kPieceSize) {
        most = std::max(most, input.pieces_in_memory());
      }
      if (through.size() == 12 * StreamedInput::kPieceSize) {
        EXPECT_EQ(ReadBytes(before.get(), 2), data.substr(10 * StreamedInput::kPieceSize, 2));
      }
    }
    EXPECT_EQ(through, data);
    EXPECT_EQ(input.held(), data.size());
    // `before` still holds piece 10 on.
    EXPECT_GE(most, kPieces - 11);
    last.reset();
    EXPECT_GE(input.pieces_in_memory(), kPieces - 10);
    // A stream opened now reads the first piece, then the end of data where
    // the bytes were let go.
    const StreamPtr later(input.NewStream());
    EXPECT_EQ(ReadBytes(later.get(), 2 * StreamedInput::kPieceSize),
              data.substr(0, StreamedInput::kPieceSize));
  }
}

// A stream that reads the whole input as the last one holds only the
// first piece and the one it reads, however long the input is.
TEST(StreamedInputTest, TheLastPassHoldsAPieceOrTwo) {
  const std::string data(200 * StreamedInput::kPieceSize, 'z');
  const FedPipe pipe(data);
  StreamedInput input(pipe.read_end());
  input.ReleaseReadBytes();
  const StreamPtr stream(input.NewStream());
  std::uint8_t c = 0;
  std::size_t read = 0;
  std::size_t most = 0;
  while (Quillon::Host::StreamRead(stream.get(), &c, 1) == 1) {
    ++read;
    most = std::max(most, input.pieces_in_memory());
  }
  EXPECT_EQ(read, data.size());
  EXPECT_LE(most, 2u);
}

}  // namespace
