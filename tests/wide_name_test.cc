// SPDX-License-Identifier: MIT
// The reference host's file names between bytes and the wide `pszFile`: every
// byte string comes back exactly, undecodable bytes travel as U+DC80..U+DCFF,
// and nothing but well-formed UTF-8 is decoded.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quillon-xpm/host/wide_name.h"

namespace {

using Quillon::Host::NarrowName;
using Quillon::Host::WideName;

struct NameCase {
  const char* name;
  std::string bytes;
  std::wstring wide;
};

const NameCase kNames[] = {
    {"Ascii", "dir/a b.xpm", L"dir/a b.xpm"},
    {"Latin1Byte", "caf\xE9.xpm", L"caf\xDCE9.xpm"},
    {"ByteFF", "n\xFF.xpm", L"n\xDCFF.xpm"},
    {"OverlongSlash", "sub\xC0\xAFreal.xpm", L"sub\xDCC0\xDCAFreal.xpm"},
    {"OverlongThreeBytes", "a\xE0\x80\xAF", L"a\xDCE0\xDC80\xDCAF"},
    {"OverlongFourBytes", "\xF0\x80\x80\xAF", L"\xDCF0\xDC80\xDC80\xDCAF"},
    {"EncodedSurrogate", "\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},
    {"EncodedEscape", "\xED\xB3\xA9", L"\xDCED\xDCB3\xDCA9"},
    {"AboveUnicode", "\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"},
    {"LoneContinuation", "\x80x", L"\xDC80x"},
    {"CutSequence", "\xE2\x82", L"\xDCE2\xDC82"},
    {"ValidTwoBytes", "caf\xC3\xA9", L"caf\x00E9"},
    {"ValidThreeBytes", "\xE2\x82\xAC", L"\x20AC"},
    {"ValidFourBytes", "\xF0\x9F\x98\x80", L"\x1F600"},
    {"HighestScalar", "\xF4\x8F\xBF\xBF", L"\x10FFFF"},
};

class WideNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(WideNameTest, RoundTripsExactly) {
  const NameCase& c = GetParam();
  EXPECT_EQ(WideName(c.bytes), c.wide);
  EXPECT_EQ(NarrowName(c.wide), std::optional<std::string>(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Names, WideNameTest, testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte pair, so every lead byte meets every second byte.
TEST(WideNameSweepTest, EveryTwoByteStringComesBack) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string bytes = {static_cast<char>(first), static_cast<char>(second), 'x'};
      ASSERT_EQ(NarrowName(WideName(bytes)), std::optional<std::string>(bytes))
          << first << " " << second;
    }
  }
}

// Wide names no byte string gives name no file.
TEST(WideNameTest, NarrowRefusesWhatNoBytesGive) {
  for (const wchar_t* wide : {L"a\xD800", L"\xDBFF\xDC00", L"\xDC7F", L"\xDD00"}) {
    EXPECT_EQ(NarrowName(wide), std::nullopt);
  }
  const wchar_t above[] = {L'a', static_cast<wchar_t>(0x110000), 0};
  EXPECT_EQ(NarrowName(above), std::nullopt);
}

}  // namespace
