// The one UTF-8 decoder and encoder of the host interface, which the hosts read typed text
// with and the machine writes its console log in.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Utf8.h"

namespace gh {
namespace {

// Checks UTF-8 in both directions: a table of byte strings is decoded and compared with the
// expected code points, then single points are encoded, measured and decoded again.
struct DecodeCase {
  const char* name;
  std::string text;
  std::vector<char32_t> points;
};

// A malformed sequence gives no point and does not swallow the byte that cuts it short: C3
// followed by "d" yields just "d".
TEST(Utf8, DecodesEachWellFormedCharacterAndSkipsMalformedBytes) {
  const std::vector<DecodeCase> cases = {
      {"ascii", "Ab1", {U'A', U'b', U'1'}},
      {"two bytes", "\xC3\xA9", {U'\u00E9'}},
      {"three bytes", "\xE2\x82\xAC", {U'\u20AC'}},
      {"four bytes", "\xF0\x9F\x98\x80", {U'\U0001F600'}},
      {"stray continuation",
       "a\x80"
       "b",
       {U'a', U'b'}},
      {"invalid lead",
       "\xFF"
       "c",
       {U'c'}},
      {"cut short by a new character",
       "\xC3"
       "d",
       {U'd'}},
      {"cut short at the end", "e\xE2\x82", {U'e'}},
  };
  for (const DecodeCase& c : cases) {
    std::vector<char32_t> points;
    ForEachCodePoint(c.text, [&](char32_t point) { points.push_back(point); });
    EXPECT_EQ(points, c.points) << c.name;
  }
}

TEST(Utf8, EncodingThenDecodingGivesBackEveryLengthsBoundaries) {
  // Values on both sides of each length change: U+07FF is the last to fit two bytes, U+0800 the
  // first to need three.
  for (char32_t point : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFD', U'\uFFFF',
                         U'\U00010000', U'\U0010FFFF'}) {
    std::string text;
    AppendUtf8(text, point);
    EXPECT_EQ(text.size(), point < 0x80 ? 1u : point < 0x800 ? 2u : point < 0x10000 ? 3u : 4u);
    EXPECT_EQ(SingleCodePoint(text), point) << static_cast<unsigned>(point);
  }
}

} // namespace
} // namespace gh
