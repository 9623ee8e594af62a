// SPDX-License-Identifier: MIT
// The memory reader's seek, as lseek on a file: a target before byte 0 fails
// (and leaves the position), one past the end is taken and reads nothing.
#include "quillon-xpm/host/memory_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quillon-xpm/host/stream.h"

namespace {

using Quillon::Host::StreamPtr;
using Quillon::Kernel::Codecs::SeekOrigin;

struct SeekCase {
  const char* name;
  std::int64_t offset;
  SeekOrigin origin;
  std::int64_t answer;
  const char* rest;  // what reads give after the seek
};

// Over the ten bytes "0123456789".
const SeekCase kSeeks[] = {
    {"Begin", 3, SeekOrigin::Begin, 3, "3456789"},
    {"BackFromTheEnd", -3, SeekOrigin::End, 7, "789"},
    {"BeforeTheBeginning", -1, SeekOrigin::Begin, -1, "0123456789"},
    {"PastTheEnd", 20, SeekOrigin::Begin, 20, ""},
    {"FarPastTheEnd", INT64_MAX, SeekOrigin::End, -1, "0123456789"},
    {"FarBeforeTheBeginning", INT64_MIN, SeekOrigin::End, -1, "0123456789"},
};

class MemorySeekTest : public testing::TestWithParam<SeekCase> {};

TEST_P(MemorySeekTest, SeeksAsLseekDoes) {
  const SeekCase& c = GetParam();
  const std::vector<std::uint8_t> bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const StreamPtr stream(Quillon::Host::OpenMemoryReader(bytes));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Quillon::Host::StreamSeek(stream.get(), c.offset, c.origin), c.answer);
  std::string rest;
  std::uint8_t byte = 0;
  while (Quillon::Host::StreamRead(stream.get(), &byte, 1) == 1) rest += static_cast<char>(byte);
  EXPECT_EQ(rest, c.rest);
}

INSTANTIATE_TEST_SUITE_P(Seeks, MemorySeekTest, testing::ValuesIn(kSeeks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
