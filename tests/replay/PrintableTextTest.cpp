// The one escaping of text from a file before it is printed: what a terminal shows as it is
// passes, everything it could act on is written as \xNN.
// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "replay/PrintableText.h"

namespace {

TEST(PrintableTextTest, OnlyWhatATerminalShowsAsItselfPassesUnchanged) {
  struct Case {
    std::string name, text, printed;
  };
  const std::vector<Case> cases = {
      {"plain text", "Score.Dat 1.0.0 window", "Score.Dat 1.0.0 window"},
      {"a backslash stays one", "C:\\Games\\x", "C:\\Games\\x"},
      {"UTF-8 letters", "K\xc3\xa4the \xe2\x82\xac \xf0\x9f\x98\x80",
       "K\xc3\xa4the \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"escape sequences", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"line controls and NUL", std::string("a\r\n\tb\0c", 7), "a\\x0d\\x0a\\x09b\\x00c"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"C1 as a byte of its own (CSI)",
       "\x9b"
       "31m",
       "\\x9b31m"},
      {"C1 in UTF-8 (CSI)",
       "\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},
      {"a mark that turns the line around",
       "abc\xe2\x80\xae"
       "fed",
       "abc\\xe2\\x80\\xaefed"},
      {"ESC spelled overlong", "\xc0\x9b[2J", "\\xc0\\x9b[2J"},
      {"a surrogate in UTF-8", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"a sequence cut short keeps what follows",
       "\xe2\x82"
       "A",
       "\\xe2\\x82A"},
      {"a stray continuation byte",
       "\x80"
       "x",
       "\\x80x"},
      {"a byte no UTF-8 has", "\xff", "\\xff"},
  };
  for (const Case& text : cases) {
    EXPECT_EQ(gh::PrintableText(text.text), text.printed) << text.name;
  }
}

} // namespace
