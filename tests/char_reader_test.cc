// SPDX-License-Identifier: MIT
#include "reader/char_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quillon-xpm/host/scripted_stream.h"

namespace {

using namespace Quillon::Kernel::Codecs;
using Quillon::Host::StreamScript;

// Everything the reader delivers for `input`, with each end of data shown as '$'
// (a byte '$' never appears in these inputs). Reads until two ends in a row.
std::string Deliver(std::string_view input, std::size_t* reads = nullptr) {
  StreamScript script;
  script.data = std::string(input);
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
  KernelStream* stream = Quillon::Host::OpenScripted(&script);
  const DUMMYDISPATCH dispatch{&redirects};
  XpmResetReader();
  std::string out;
  int ends = 0;
  while (ends < 2) {
    const std::int32_t c = XpmReadChar(dispatch, stream);
    if (c == kEndOfData) {
      ++ends;
      out += '$';
    } else {
      ends = 0;
      out += static_cast<char>(c);
    }
  }
  if (reads != nullptr) *reads = script.reads;
  (void)redirects.Close(stream);
  return out;
}

struct Case {
  const char* name;
  std::string_view input;
  std::string_view delivered;  // '$' marks end of data
};

const Case kCases[] = {
    {"PlainBytes", "abc", "abc$$"},
    {"CommentDisappears", "a/* x */b", "ab$$"},
    {"TwoCommentsBackToBack", "a/*x*//*y*/b", "ab$$"},
    {"QuoteAfterCommentOpensString", "/*c*/\"/*s*/\"", "\"/*s*/\"$$"},
    {"SlashNotFollowedByAsterisk", "a/b", "a/b$$"},
    {"SlashBeforeQuoteFlipsOnDelivery", "/\"/*x*/\"", "/\"/*x*/\"$$"},
    {"CommentMarkersInsideString", "\"a/*b*/c\"", "\"a/*b*/c\"$$"},
    {"TwoSlashes", "a//b", "a//b$$"},
    {"SlashThenComment", "//*x*/b", "/b$$"},
    {"TrailingSlashIsEnd", "a/", "a$$"},
    {"SlashAsteriskSlashDoesNotClose", "/*/ x */b", "b$$"},
    {"EmptyComment", "/**/b", "b$$"},
    {"RunOfAsterisksCloses", "/* ***/b", "b$$"},
    {"UnclosedCommentSwallowsRest", "a/* never closed", "a$$"},
    {"UnclosedStringIsNoError", "\"abc", "\"abc$$"},
    {"WhiteSpaceUnchanged", "\t \n\r", "\t \n\r$$"},
    {"CommentAfterClosedString", "\"a\"/*x*/b", "\"a\"b$$"},
};

class CharReaderTest : public testing::TestWithParam<Case> {};

TEST_P(CharReaderTest, DeliversBytesAsTheFormatSeesThem) {
  EXPECT_EQ(Deliver(GetParam().input), GetParam().delivered);
}

INSTANTIATE_TEST_SUITE_P(Cases, CharReaderTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharReader, HighBytesAreCharactersNotEnd) {
  StreamScript script;
  script.data = "\xFF\x80";
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
  KernelStream* stream = Quillon::Host::OpenScripted(&script);
  const DUMMYDISPATCH dispatch{&redirects};
  XpmResetReader();
  EXPECT_EQ(XpmReadChar(dispatch, stream), 255);
  EXPECT_EQ(XpmReadChar(dispatch, stream), 128);
  EXPECT_EQ(XpmReadChar(dispatch, stream), kEndOfData);
  (void)redirects.Close(stream);
}

TEST(CharReader, EndOfDataIsAskedForAgainEachCall) {
  std::size_t reads = 0;
  EXPECT_EQ(Deliver("", &reads), "$$");
  EXPECT_EQ(reads, 2u);
}

TEST(CharReader, ResetClearsStringFlagAndPushback) {
  StreamScript script;
  script.data = "\"/x";  // leaves the reader inside a string
  const KernelCodecsRedirects redirects = Quillon::Host::ScriptedRedirects(&script);
  KernelStream* stream = Quillon::Host::OpenScripted(&script);
  const DUMMYDISPATCH dispatch{&redirects};
  XpmResetReader();
  EXPECT_EQ(XpmReadChar(dispatch, stream), '"');
  // After a reset a comment is recognised again, although the data so far left
  // the reader inside a string literal.
  script.data = "/*c*/z";
  (void)redirects.Seek(stream, 0, SeekOrigin::Begin);
  XpmResetReader();
  EXPECT_EQ(XpmReadChar(dispatch, stream), 'z');
  (void)redirects.Close(stream);
}

}  // namespace
