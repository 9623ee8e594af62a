// SPDX-License-Identifier: MIT
// A seek that fails leaves every reference stream where it stood, as lseek
// leaves a file: the next read goes on from the same byte. Over the file
// stream, the memory reader and the streamed input, each after reading two
// bytes of "0123456789".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "quillon-xpm/host/file_stream.h"
#include "quillon-xpm/host/memory_stream.h"
#include "quillon-xpm/host/stream.h"
#include "quillon-xpm/host/streamed_input.h"

namespace {

using Quillon::Host::StreamPtr;
using Quillon::Kernel::Codecs::SeekOrigin;

const std::string kBytes = "0123456789";

enum class Kind { kFile, kMemory, kStreamed };

// One stream of each kind over kBytes, and what it stands on.
class Source {
 public:
  explicit Source(Kind kind) {
    if (kind == Kind::kMemory) {
      stream_.reset(Quillon::Host::OpenMemoryReader(bytes_));
      return;
    }
    if (kind == Kind::kFile) {
      std::FILE* file = std::tmpfile();
      EXPECT_NE(file, nullptr);
      EXPECT_EQ(std::fwrite(kBytes.data(), 1, kBytes.size(), file), kBytes.size());
      EXPECT_EQ(std::fflush(file), 0);
      stream_.reset(Quillon::Host::OpenFileStream(::dup(::fileno(file)), false));
      std::fclose(file);
      return;
    }
    // A pipe whose data has ended, so that a seek from the end can succeed.
    EXPECT_EQ(::pipe(fds_), 0);
    EXPECT_EQ(::write(fds_[1], kBytes.data(), kBytes.size()), static_cast<ssize_t>(kBytes.size()));
    ::close(fds_[1]);
    streamed_ = std::make_unique<Quillon::Host::StreamedInput>(fds_[0]);
    EXPECT_FALSE(streamed_->HoldsAtLeast(kBytes.size() + 1));
    stream_.reset(streamed_->NewStream());
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    stream_.reset();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }

  [[nodiscard]] Quillon::Host::KernelStream* stream() const { return stream_.get(); }

 private:
  std::vector<std::uint8_t> bytes_{kBytes.begin(), kBytes.end()};
  int fds_[2] = {-1, -1};
  std::unique_ptr<Quillon::Host::StreamedInput> streamed_;
  StreamPtr stream_;
};

std::string Read(Quillon::Host::KernelStream* stream, std::size_t count) {
  std::string bytes;
  std::uint8_t c = 0;
  while (bytes.size() < count && Quillon::Host::StreamRead(stream, &c, 1) == 1) {
    bytes += static_cast<char>(c);
  }
  return bytes;
}

struct FailedSeek {
  const char* name;
  std::int64_t offset;
  SeekOrigin origin;
};

const FailedSeek kFailedSeeks[] = {
    {"BeforeTheBeginning", -1, SeekOrigin::Begin},
    {"FarBeforeTheBeginning", INT64_MIN, SeekOrigin::Begin},
    {"BackFromTheEndBeforeTheBeginning", -11, SeekOrigin::End},
    {"PastWhatAPositionHolds", INT64_MAX, SeekOrigin::End},
    {"FarBackFromTheEnd", INT64_MIN, SeekOrigin::End},
};

const Kind kKinds[] = {Kind::kFile, Kind::kMemory, Kind::kStreamed};

class FailedSeekTest : public testing::TestWithParam<std::tuple<Kind, FailedSeek>> {};

TEST_P(FailedSeekTest, LeavesThePositionWhereItWas) {
  const auto& [kind, seek] = GetParam();
  const Source source(kind);
  ASSERT_NE(source.stream(), nullptr);
  ASSERT_EQ(Read(source.stream(), 2), "01");
  EXPECT_EQ(Quillon::Host::StreamSeek(source.stream(), seek.offset, seek.origin), -1);
  EXPECT_EQ(Read(source.stream(), 4), "2345");
  // And a seek that succeeds still goes where it says.
  EXPECT_EQ(Quillon::Host::StreamSeek(source.stream(), -3, SeekOrigin::End), 7);
  EXPECT_EQ(Read(source.stream(), 10), "789");
}

std::string CaseName(const testing::TestParamInfo<std::tuple<Kind, FailedSeek>>& info) {
  static const char* const kNames[] = {"File", "Memory", "Streamed"};
  return std::string(kNames[static_cast<int>(std::get<0>(info.param))]) +
         std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Streams, FailedSeekTest,
                         testing::Combine(testing::ValuesIn(kKinds),
                                          testing::ValuesIn(kFailedSeeks)),
                         CaseName);

}  // namespace
