// SPDX-License-Identifier: MIT
// The memory reader's seek: a target outside the bytes is clamped to them,
// however far outside it lies.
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
};

// Over the ten bytes "0123456789".
const SeekCase kSeeks[] = {
    {"Begin", 3, SeekOrigin::Begin, 3},
    {"BackFromTheEnd", -3, SeekOrigin::End, 7},
    {"BeforeTheBeginning", -1, SeekOrigin::Begin, 0},
    {"PastTheEnd", 20, SeekOrigin::Begin, 10},
    {"FarPastTheEnd", INT64_MAX, SeekOrigin::End, 10},
    {"FarBeforeTheBeginning", INT64_MIN, SeekOrigin::End, 0},
};

class MemorySeekTest : public testing::TestWithParam<SeekCase> {};

TEST_P(MemorySeekTest, TargetIsClampedToTheBytes) {
  const SeekCase& c = GetParam();
  const std::vector<std::uint8_t> bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const StreamPtr stream(Quillon::Host::OpenMemoryReader(bytes));
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Quillon::Host::StreamSeek(stream.get(), c.offset, c.origin), c.answer);
  std::string rest;
  std::uint8_t byte = 0;
  while (Quillon::Host::StreamRead(stream.get(), &byte, 1) == 1) rest += static_cast<char>(byte);
  EXPECT_EQ(rest, std::string("0123456789").substr(static_cast<std::size_t>(c.answer)));
}

INSTANTIATE_TEST_SUITE_P(Seeks, MemorySeekTest, testing::ValuesIn(kSeeks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
