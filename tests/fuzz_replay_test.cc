// SPDX-License-Identifier: MIT
// Every input of the fuzz corpora and every kept crasher, run through its
// fuzz target in the normal test suites (fuzz/*_target.h). A target checks
// its own invariants and traps when one breaks, which fails this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/targets.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = std::filesystem;

// Turns stored input files into parameterized tests. Inputs() walks the corpus and crashers
// folders of each entry in kTargets while tests are being registered, TestName() derives a test
// name from each file, and InvariantsHold finds the target again by its name and runs it on the
// file's bytes.
struct ReplayCase {
  std::string target;
  std::string folder;  // corpus or crashers
  fs::path file;
};

void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.target << ": " << c.file; }

std::vector<ReplayCase> Inputs() {
  const fs::path fuzz = fs::path(XPM_TEST_DATA_DIR) / ".." / ".." / "fuzz";
  std::vector<ReplayCase> cases;
  for (const Quillon::Fuzz::NamedTarget& target : Quillon::Fuzz::kTargets) {
    for (const char* folder : {"corpus", "crashers"}) {
      // With an error code passed in, a folder that does not exist gives the end iterator instead
      // of throwing, so a target without that folder adds no cases.
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(fuzz / folder / target.name, error)) {
        if (entry.is_regular_file()) {
          cases.push_back({std::string(target.name), folder, entry.path()});
        }
      }
    }
  }
  // Directory iteration has no defined order; sorting by path keeps the test order stable.
  std::sort(cases.begin(), cases.end(),
            [](const ReplayCase& a, const ReplayCase& b) { return a.file < b.file; });
  return cases;
}

std::string TestName(const testing::TestParamInfo<ReplayCase>& info) {
  std::string name =
      info.param.target + "_" + info.param.folder + "_" + info.param.file.filename().string();
  // GoogleTest wants letters, digits and underscores here, and unique names: a-1 and a.1 in one
  // folder would both become a_1 and clash.
  std::replace_if(
      name.begin(), name.end(),
      [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; }, '_');
  return name;
}

class FuzzReplayTest : public testing::TestWithParam<ReplayCase> {};

TEST_P(FuzzReplayTest, InvariantsHold) {
  const ReplayCase& c = GetParam();
  const std::string bytes = Quillon::Testing::ReadFileBytes(c.file.string());
  const auto* target =
      std::find_if(std::begin(Quillon::Fuzz::kTargets), std::end(Quillon::Fuzz::kTargets),
                   [&](const auto& t) { return t.name == c.target; });
  ASSERT_NE(target, std::end(Quillon::Fuzz::kTargets));
  EXPECT_EQ(target->run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzReplayTest, testing::ValuesIn(Inputs()), TestName);
// Without this, an empty Inputs() result would be reported as a failing test.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzReplayTest);

}  // namespace
