// What the console's printing, cursor and mode operations leave on the screen, read back
// from the pixels through the font.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/Vga.h"
#include "runtime/Console.h"
#include "runtime/FileChannels.h"
#include "runtime/RuntimeError.h"
#include "support/ScreenReader.h"
#include "support/TestMachine.h"

namespace gh {
namespace {

using namespace test;

// As wide as the 640x480 mode's grid, in a character with ink so that none of its cells reads back
// as blank.
const std::string kFullRow(80, 'W');

// For a text of blanks only, find_last_not_of gives npos, and adding 1 wraps it to 0, so the whole
// text is erased.
std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Drives a real console on a test machine and judges it by two things: the cursor position it
// reports, and the characters recognised in the pixels of the emulated screen. Tests start in the
// 30-row, 80-column mode with colour 15, because text in colour 0 could not be read back.
class ConsoleScreen : public ::testing::Test {
protected:
  ConsoleScreen() {
    console.SetScreenMode(Console::kMode640x480);
    console.SetColor(15);
  }

  ScreenImage Screen() { return ScreenImage(pc.vga()); }
  std::string Row(int row) { return TrimRight(ReadRow(Screen(), row)); }
  // Every non-blank character on the screen, row by row.
  std::string InkedText() {
    // Rows are joined without a separator, so text that was moved or wrapped still reads as one
    // string, and any stray character shows up in the comparison.
    std::string inked;
    for (const std::string& row : ReadScreen(Screen())) {
      for (char code : row) {
        if (code != ' ') {
          inked += code;
        }
      }
    }
    return inked;
  }
  // The column can be one more than the row holds, 81 in the wide mode, while a wrap is pending.
  TextPosition Cursor() const { return {console.cursorRow(), console.cursorColumn()}; }

  // Each row shows "row N" at its start, so that a scroll shows as labels moving up.
  void LabelRows() {
    // Printed without a line end, so labelling the last row does not scroll the labels above it.
    for (int row = 1; row <= console.rows(); ++row) {
      console.Locate(row, 1);
      console.PrintText("row " + std::to_string(row), false);
    }
  }

  // The order of these three matters: the channels use the machine's files, and the console uses
  // both.
  TestMachine pc;
  FileChannels channels{pc.machine.files()};
  Console console{pc.machine, channels};
};

// The rows that tell the cases apart: the top of the window, its last two rows, and the row below
// it.
struct ScrollCase {
  int startRow;
  std::string row1, row28, row29, row30;
};

TEST_F(ConsoleScreen, FullLineWithLineEndScrollsOnlyTheTextWindow) {
  const std::vector<ScrollCase> cases = {
      // Row 28: the line end moves to row 29, nothing scrolls.
      {28, "row 1", kFullRow, "row 29", "row 30"},
      // Row 29, the foot of the window: rows 1-29 move up, row 30 stays.
      {29, "row 2", kFullRow, "", "row 30"},
      // Row 30, below the window: the text stays there and rows 1-29 move up.
      {30, "row 2", "row 29", "", kFullRow},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE("print on row " + std::to_string(c.startRow));
    // Earlier cases have scrolled the labels away, so each one starts from a fresh set.
    console.ClearScreen();
    LabelRows();
    console.Locate(c.startRow, 1);
    console.PrintText(kFullRow, true);

    // The same place for three reasons: stepping down from row 28, staying at the foot after a
    // scroll from 29, and coming back up into the window from row 30.
    EXPECT_EQ(Cursor(), (TextPosition{29, 1}));
    EXPECT_EQ(Row(1), c.row1);
    EXPECT_EQ(Row(28), c.row28);
    EXPECT_EQ(Row(29), c.row29);
    EXPECT_EQ(Row(30), c.row30);
  }
}

// Even with nothing to print, the line end counts as leaving row 30: the window moves up by one
// and the cursor lands on its foot, not on the row it came from.
TEST_F(ConsoleScreen, LineEndOnTheLastRowScrollsTheWindowAndLeavesTheRowAlone) {
  LabelRows();
  console.Locate(30, 7);
  console.PrintText("", true);

  EXPECT_EQ(Cursor(), (TextPosition{29, 1}));
  EXPECT_EQ(Row(1), "row 2");
  EXPECT_EQ(Row(28), "row 29");
  EXPECT_EQ(Row(29), "");
  EXPECT_EQ(Row(30), "row 30");
}

// The small mode has 25 rows of 40 columns, so the window ends at row 24 and row 25 stays put. The
// text printed on row 24 is found on 23 after the scroll.
TEST_F(ConsoleScreen, TheSmallModeScrollsRows1To24) {
  console.SetScreenMode(Console::kMode320x200);
  LabelRows();
  console.Locate(24, 1);
  console.PrintText(std::string(40, 'W'), true);

  EXPECT_EQ(Cursor(), (TextPosition{24, 1}));
  EXPECT_EQ(Row(1), "row 2");
  EXPECT_EQ(Row(23), std::string(40, 'W'));
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(Row(25), "row 25");
}

struct FitCase {
  int column;
  std::string text;
  // Where the first character of the text is found, which is not the column asked for when the
  // text was moved down.
  TextPosition standsAt;
  TextPosition cursorAfter;
};

// Text is moved as a whole and not split. From column 78 only 78 to 80 are free, too few for five
// characters, so they go to row 6; from column 76 they fill 76 to 80 and the cursor stands at 81.
TEST_F(ConsoleScreen, TextThatDoesNotFitTheRestOfTheRowStartsOnTheNextRow) {
  const std::vector<FitCase> cases = {
      {78, "ABCDE", {6, 1}, {6, 6}},   // 3 columns left
      {77, "ABCDE", {6, 1}, {6, 6}},   // 4 columns left
      {76, "ABCDE", {5, 76}, {5, 81}}, // exactly fits, leaving a pending wrap
      {1, "ABCDE", {5, 1}, {5, 6}},    {40, "", {5, 40}, {5, 40}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\" at column " + std::to_string(c.column));
    console.ClearScreen();
    console.Locate(5, c.column);
    console.PrintText(c.text, false);

    EXPECT_EQ(Cursor(), c.cursorAfter);
    // An empty text cannot be searched for; the check of the inked characters below covers that
    // case.
    if (!c.text.empty()) {
      EXPECT_EQ(FindText(Screen(), c.text), c.standsAt) << ScreenToUtf8(Screen());
    }
    EXPECT_EQ(InkedText(), c.text) << "nothing else is drawn";
  }
}

// Filling column 80 does not move the cursor down yet; it waits at column 81 and row 6 stays
// untouched. The next character first wraps and then prints, so X stands in column 1 and the
// cursor in column 2.
TEST_F(ConsoleScreen, AFullRowLeavesAPendingWrapThatTheNextCharacterTakes) {
  console.Locate(5, 1);
  console.PrintText(kFullRow, false);
  EXPECT_EQ(Cursor(), (TextPosition{5, 81}));
  EXPECT_EQ(Row(6), "");

  console.PrintText("X", false);
  EXPECT_EQ(Cursor(), (TextPosition{6, 2}));
  EXPECT_EQ(Row(5), kFullRow);
  EXPECT_EQ(Row(6), "X");

  // A line end after a filled row advances one row, not two.
  console.Locate(10, 1);
  console.PrintText(kFullRow, true);
  EXPECT_EQ(Cursor(), (TextPosition{11, 1}));
}

// At 100 characters the text fits no row, and starting lower would not help, so from column 1 it
// stays on its row and breaks after 80. The 20 left over put the cursor at column 21.
TEST_F(ConsoleScreen, LongTextFromColumnOneWrapsWithoutMoving) {
  const std::string text = std::string(80, 'A') + std::string(20, 'B');
  console.Locate(5, 1);
  console.PrintText(text, false);

  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(Row(5), std::string(80, 'A'));
  EXPECT_EQ(Row(6), std::string(20, 'B'));
  EXPECT_EQ(Cursor(), (TextPosition{6, 21}));
}

TEST_F(ConsoleScreen, CarriageReturnAndLineFeedEndTheLineOtherControlCodesDoNothing) {
  console.Locate(5, 3);
  // A stands at column 3, and B, C and D follow directly because the codes between them take no
  // column. The carriage return and the line feed each start a new row on their own.
  console.PrintText("A\aB\tC\x1c\x1d\x1e\x1f\v\fD\rE\nF", false);

  EXPECT_EQ(Row(5), "  ABCD");
  EXPECT_EQ(Row(6), "E");
  EXPECT_EQ(Row(7), "F");
  EXPECT_EQ(Cursor(), (TextPosition{7, 2}));
}

TEST_F(ConsoleScreen, CharactersTakeTheForegroundColourAndColourZeroErases) {
  console.SetColor(14);
  console.Locate(3, 1);
  // The literal is split because a hex escape takes every hex digit after it: "\x04AB" would be
  // read as one character. Codes 2 and 4 are drawn as symbols, unlike the control codes that do
  // nothing.
  console.PrintText("\x02\x04"
                    "AB",
                    false);
  console.SetColor(0);
  console.Locate(3, 2);
  // Printing in colour 0 blanks the whole cell, so the symbol already there disappears and the
  // cell reads back as a blank, while its neighbours keep their ink.
  console.PrintText("\x04", false);

  EXPECT_EQ(ReadCell(Screen(), 3, 1), (Cell{2, 14}));
  EXPECT_EQ(ReadCell(Screen(), 3, 2), (Cell{32, 0}));
  EXPECT_EQ(ReadCell(Screen(), 3, 3), (Cell{'A', 14}));
}

struct NumberCase {
  std::int32_t value;
  int column;
  std::string row; // the row after printing over a row of dots
};

TEST_F(ConsoleScreen, NumbersPrintWithSignPositionAndTrailingBlank) {
  const std::string dots(80, '.');
  auto over = [&](int column, const std::string& text) {
    // Replaces the dots the text covers and keeps the rest: at column 7, " 123 " leaves six dots
    // before it and 69 after. The dots are there to make the trailing blank visible, since it has
    // to wipe one out.
    return dots.substr(0, column - 1) + text + dots.substr(column - 1 + text.size());
  };
  const std::vector<NumberCase> cases = {
      {0, 1, over(1, " 0 ")},
      {15, 1, over(1, " 15 ")},
      {-7, 1, over(1, "-7 ")},
      {INT32_MIN, 1, over(1, "-2147483648 ")},
      {INT32_MAX, 1, over(1, " 2147483647 ")},
      {123, 7, over(7, " 123 ")},
      {15, 77, over(77, " 15 ")}, // the trailing blank just fits
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " at column " + std::to_string(c.column));
    console.Locate(1, 1);
    console.PrintText(dots, false);
    console.Locate(1, c.column);
    console.PrintNumber(c.value);

    EXPECT_EQ(Row(1), TrimRight(c.row));
    // A printed number ends its line. At column 77 the text fills the row up to column 80, and the
    // line end still moves down one row, not two.
    EXPECT_EQ(Cursor(), (TextPosition{2, 1}));
  }
}

// The digits alone would fit in the three columns left, but the trailing blank counts too, so the
// number moves to row 2 and its line end to row 3.
TEST_F(ConsoleScreen, NumberTextIsFittedAsAWholeTrailingBlankIncluded) {
  console.Locate(1, 78); // " 15 " needs 4 columns, 3 are left
  console.PrintNumber(15);

  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(Row(2), " 15");
  EXPECT_EQ(Cursor(), (TextPosition{3, 1}));
}

struct LimitCase {
  int mode;
  int row, column;
  bool accepted;
};

TEST_F(ConsoleScreen, LocateAcceptsOnlyPositionsOnTheGrid) {
  const std::vector<LimitCase> cases = {
      {Console::kMode640x480, 30, 80, true},  {Console::kMode640x480, 1, 1, true},
      {Console::kMode640x480, 31, 1, false},  {Console::kMode640x480, 0, 1, false},
      {Console::kMode640x480, 1, 0, false},   {Console::kMode640x480, 1, 81, false},
      {Console::kMode640x480, -1, -1, false}, {Console::kMode320x200, 25, 40, true},
      {Console::kMode320x200, 26, 1, false},  {Console::kMode320x200, 1, 41, false},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " row " + std::to_string(c.row) + " column " +
                 std::to_string(c.column));
    console.SetScreenMode(c.mode);
    // A known position to compare with: a refused Locate must leave the cursor here.
    console.Locate(3, 4);
    if (c.accepted) {
      console.Locate(c.row, c.column);
      EXPECT_EQ(Cursor(), (TextPosition{c.row, c.column}));
    } else {
      try {
        console.Locate(c.row, c.column);
        // Reached only if the call raised nothing; it records the failure and the cursor check
        // below still runs.
        ADD_FAILURE() << "accepted";
      } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code(), 5);
        EXPECT_EQ(error.message(), "Illegal function call");
      }
      EXPECT_EQ(Cursor(), (TextPosition{3, 4}));
    }
  }
}

struct ColourCase {
  int mode;
  int colour;
  bool accepted;
};

TEST_F(ConsoleScreen, SetColorAcceptsOnlyTheModesColours) {
  const std::vector<ColourCase> cases = {
      {Console::kMode640x480, 15, true},   {Console::kMode640x480, 0, true},
      {Console::kMode640x480, 16, false},  {Console::kMode640x480, -1, false},
      {Console::kMode320x200, 255, true},  {Console::kMode320x200, 16, true},
      {Console::kMode320x200, 256, false}, {Console::kMode320x200, -1, false},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " colour " + std::to_string(c.colour));
    console.SetScreenMode(c.mode);
    // Colour 9 is valid in both modes, so it can show that a refused colour leaves the old one in
    // force.
    console.SetColor(9);
    bool raised = false;
    try {
      console.SetColor(c.colour);
    } catch (const RuntimeError& error) {
      raised = true;
      EXPECT_EQ(error.code(), 5);
    }
    EXPECT_EQ(raised, !c.accepted);
    const int expected = c.accepted ? c.colour : 9;
    EXPECT_EQ(console.colour(), expected);
    // Colour 0 leaves no ink, so the cell could not show which colour was used.
    if (expected != 0) {
      console.Locate(2, 2);
      console.PrintText("K", false);
      EXPECT_EQ(ReadCell(Screen(), 2, 2), (Cell{'K', expected}));
    }
  }
}

TEST_F(ConsoleScreen, SwitchingToTheCurrentModeChangesNothing) {
  console.SetColor(14);
  console.Locate(10, 5);
  console.PrintText("HELLO", false);
  // A copy of the pixels, one byte each, taken before the call so that later drawing cannot change
  // what is compared.
  const std::vector<std::uint8_t> before(pc.vga().View().pixels,
                                         pc.vga().View().pixels + 640 * 480);

  console.SetScreenMode(Console::kMode640x480);

  const std::vector<std::uint8_t> after(pc.vga().View().pixels, pc.vga().View().pixels + 640 * 480);
  // Compared as a plain truth value, so that a failure shows the screen as text and not as a list
  // of pixel values.
  EXPECT_TRUE(before == after) << ScreenToUtf8(Screen());
  EXPECT_EQ(Cursor(), (TextPosition{10, 10}));
  EXPECT_EQ(console.colour(), 14);

  // The same on an empty screen: choosing the current mode must not bring back the text that was
  // cleared.
  console.ClearScreen();
  console.SetScreenMode(Console::kMode640x480);
  EXPECT_EQ(ReadScreen(Screen()), std::vector<std::string>(30, std::string(80, ' ')));
  EXPECT_EQ(Cursor(), (TextPosition{1, 1}));
}

TEST_F(ConsoleScreen, SwitchingModeClearsAndHomesButKeepsTheColour) {
  console.SetColor(14);
  console.Locate(10, 5);
  console.PrintText("HELLO", false);

  console.SetScreenMode(Console::kMode320x200);

  EXPECT_EQ(pc.vga().mode(), VideoMode::Graphics320x200);
  EXPECT_EQ(console.rows(), 25);
  EXPECT_EQ(console.columns(), 40);
  EXPECT_EQ(ReadScreen(Screen()), std::vector<std::string>(25, std::string(40, ' ')));
  EXPECT_EQ(Cursor(), (TextPosition{1, 1}));
  // No colour is set after the switch, so the 14 read back from the cell is the one chosen in the
  // old mode.
  console.PrintText("OK", false);
  EXPECT_EQ(ReadCell(Screen(), 1, 1), (Cell{'O', 14}));
}

TEST_F(ConsoleScreen, OnlyTheTwoGraphicsModesCanBeChosen) {
  try {
    console.SetScreenMode(0x03);
    ADD_FAILURE() << "accepted";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), 5);
  }
  // The refused call must leave the mode as it was, not only raise the error.
  EXPECT_EQ(pc.vga().mode(), VideoMode::Graphics640x480);
}

} // namespace
} // namespace gh
