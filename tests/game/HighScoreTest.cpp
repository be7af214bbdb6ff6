// The high-score check: the name entry and its editing, Score.Dat, *Break*, a closed window.
// SPDX-License-Identifier: MIT
#include <string>

#include "GameFixture.h"
#include "game/HighScoreCheck.h"
#include "host/PcKeys.h"
#include "platform/DosFiles.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "platform/ProgramExit.h"
#include "runtime/Colours.h"
#include "runtime/Console.h"
#include "runtime/LineInput.h"
#include "support/ScreenReader.h"
#include "support/TestMachine.h"

namespace gh::test {
namespace {

using namespace colour;

class HighScoreTest : public GameFixture {
protected:
  void SetUp() override {
    GameFixture::SetUp();
    console->SetScreenMode(Console::kMode640x480);
  }
  // The score file is one line: the number, a comma, the name in quotes, CR and LF. The trap is
  // armed so that a test can see HighScoreCheck disarm it.
  void GameEndsWith(std::int32_t score, const std::string& scoreFile) {
    WriteFile("Score.Dat", scoreFile);
    game->state.score = score;
    game->state.speed = 9;
    game->trap.armed = true;
  }
  std::string Row(int row) { return ReadRow(machine->vga(), row); }
};

TEST_F(HighScoreTest, NewBestAsksForTheNameStoresItCutToEightBytesAndShowsIt) {
  struct Case {
    std::string typed, stored;
  };
  // The 11 letters of the first name are cut to 8. Spaces around a name go, those inside stay. A
  // comma outside quotes is refused and the line asked for again, and so is an empty or blank
  // line, which is why the last two cases hold several Enters.
  const Case cases[] = {{"Christopher\r", "Christop"},
                        {"Ann\r", "Ann"},
                        {"   Jo Ann  \r", "Jo Ann"},
                        {"Smith, J\r\"Smith, J\"\r", "Smith, J"},
                        {"\r   \rBo\r", "Bo"}};
  for (const Case& c : cases) {
    GameEndsWith(57, "12,\"Old\"\r\n");
    // Script hands over the keys one by one, since the fourth case alone has 20 of them and Type
    // would put them all into the buffer at once.
    Script(c.typed);
    Script("k"); // ends the display
    HighScoreCheck(*game);
    EXPECT_EQ(ReadFile("Score.Dat"), "57,\"" + c.stored + "\"\r\n") << c.typed;
    // Nothing may be left over: a remaining key would act on the next screen.
    EXPECT_TRUE(machine->keyboard().Empty());
    EXPECT_EQ(game->state.score, 0);
    EXPECT_EQ(game->state.bestName, "");
    EXPECT_FALSE(game->trap.armed);
  }
}

TEST_F(HighScoreTest, TheBestScoreScreen) {
  GameEndsWith(57, "0,\"\"\r\n");
  Type("Ann\rk");
  HighScoreCheck(*game);
  EXPECT_EQ(Row(1), std::string(80, ' ')); // the name entry was cleared away
  EXPECT_EQ(Row(2).substr(35, 9), "HighScore");
  EXPECT_EQ(Row(2).substr(0, 35), std::string(35, ' '));
  EXPECT_EQ(Row(9).substr(35, 9), "Name: Ann");
  EXPECT_EQ(Row(10).substr(21, 15), "Current Score: ");
  // A number is printed with a place for the sign before it and a space after it, so 57 fills four
  // cells from column 48. Its first digit stands in column 49, where the colour is read below.
  EXPECT_EQ(Row(10).substr(47, 4), " 57 ");
  for (auto [row, col] : {std::pair{9, 36}, std::pair{10, 22}, std::pair{10, 49}}) {
    EXPECT_EQ(ReadCell(machine->vga(), row, col).colour, kYellow) << row << "," << col;
  }
  EXPECT_EQ(ReadCell(machine->vga(), 2, 36).colour, kYellow);
}

// A score equal to the best is no new best, as the first case shows with 57 against 57. No key is
// queued, so the check also has to return without waiting for one.
TEST_F(HighScoreTest, NoNewBestLeavesTheScoreFileAndDrawsNothing) {
  struct Case {
    std::int32_t score;
    std::string file;
  };
  for (const Case& c : {Case{57, "57,\"Ann\"\r\n"}, Case{3, "57,\"Ann\"\r\n"}}) {
    console->ClearScreen();
    console->Locate(20, 1);
    console->SetColor(kYellow);
    // This text serves as a marker: clearing the screen for the name entry would wipe it out.
    console->PrintText("playfield", false);
    GameEndsWith(c.score, c.file);
    HighScoreCheck(*game);
    EXPECT_EQ(ReadFile("Score.Dat"), c.file);
    EXPECT_EQ(Row(20).substr(0, 9), "playfield");
    EXPECT_EQ(game->state.score, 0);
  }
}

// The score is compared with the stored number as it stands, without a floor at zero, so 0 beats
// -5.
TEST_F(HighScoreTest, NegativeBestIsBeatenByZero) {
  GameEndsWith(0, "-5,\"Neg\"\r\n");
  Type("Zed\rk");
  HighScoreCheck(*game);
  EXPECT_EQ(ReadFile("Score.Dat"), "0,\"Zed\"\r\n");
}

// The unquoted comma makes the first line invalid. Row 1 keeps it, row 2 stays empty, row 3 has
// the message and row 4 the prompt again; the final Enter moves the cursor to row 5. The quotes
// stay visible on the screen but are not part of the returned value.
TEST_F(HighScoreTest, RejectedLineSaysRedoFromStartBelowAnEmptyLine) {
  console->Locate(1, 1);
  console->SetColor(kYellow);
  Script("Smith, J\r\"Smith, J\"\r");
  EXPECT_EQ(LineInput(*console, "Enter Your Name: "), "Smith, J");
  EXPECT_EQ(Row(1).substr(0, 25), "Enter Your Name: Smith, J");
  EXPECT_EQ(Row(2), std::string(80, ' '));
  EXPECT_EQ(Row(3).substr(0, 16), "Redo from start ");
  EXPECT_EQ(Row(4).substr(0, 28), "Enter Your Name: \"Smith, J\" ");
  EXPECT_EQ(console->cursorRow(), 5);
  EXPECT_EQ(console->cursorColumn(), 1);
}

TEST_F(HighScoreTest, EditingKeysChangeTheLine) {
  console->Locate(3, 1);
  console->SetColor(kYellow);
  // "Jxn", left, left, backspace (drops J), "A", right, backspace (drops x), "o", end, "!"
  Type("Jxn");
  // The line goes from "Jxn" through "xn", "Axn", "An" and "Aon" to "Aon!". Typed letters are
  // inserted at the cursor and do not overwrite what follows.
  PressArrow(scan::kLeft);
  PressArrow(scan::kLeft);
  Press(8, scan::kBackspace);
  Type("A");
  PressArrow(scan::kRight);
  Press(8, scan::kBackspace);
  Type("o");
  PressArrow(scan::kEnd);
  Type("!\r");
  EXPECT_EQ(LineInput(*console, "? "), "Aon!");
  EXPECT_EQ(Row(3).substr(0, 7), "? Aon! ");
}

TEST_F(HighScoreTest, ValueRulesOfATypedLine) {
  struct Case {
    std::string line;
    bool accepted;
    std::string value;
  };
  // Leading spaces and tabs and trailing spaces are dropped. Quotes protect a comma, only spaces
  // may follow the closing quote, and a quote left open runs to the end of the line. An empty line
  // is valid at this level; asking again for a name is up to the caller.
  const Case cases[] = {{"", true, ""},
                        {"   ", true, ""},
                        {"\t Ann", true, "Ann"},
                        {"Ann  ", true, "Ann"},
                        {"A b", true, "A b"},
                        {"Smith, J", false, ""},
                        {"\"Smith, J\"", true, "Smith, J"},
                        {"\"Smith, J\"   ", true, "Smith, J"},
                        {"\"Jo\"ey", false, ""},
                        {"\"open quote", true, "open quote"},
                        {"a,", false, ""}};
  for (const Case& c : cases) {
    std::string value;
    EXPECT_EQ(TakeInputValue(c.line, value), c.accepted) << c.line;
    if (c.accepted) {
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

TEST_F(HighScoreTest, CtrlCWhileTypingEndsWithBreakAndWritesNothing) {
  host.SetConsoleIsTerminal(true);
  GameEndsWith(57, "12,\"Old\"\r\n");
  Script("\rBo"); // an empty line first: the prompt comes back at row 1
  host.QueueBreak(true);
  host.QueueCharacter('x', 5.0); // the key that ends the report's wait
  try {
    HighScoreCheck(*game);
    FAIL() << "Ctrl+C did not end the program";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  // The name was not finished with Enter, so the old record stays.
  EXPECT_EQ(ReadFile("Score.Dat"), "12,\"Old\"\r\n");
  // The program has ended by now, so the screen is read from the last frame the host received and
  // not from the machine.
  ScreenImage shown(host.lastFrame());
  EXPECT_EQ(ReadRow(shown, 1).substr(0, 26), "Enter Your Name: Bo*Break*");
  EXPECT_EQ(ReadRow(shown, 2).substr(0, 31), "Hit any key to return to system");
}

// Closing the window while the name is typed keeps the new best score, with the name as far
// as it was typed and taken as Enter takes it; nothing typed keeps the score with no name.
TEST_F(HighScoreTest, ClosingTheWindowDuringTheNameEntryKeepsTheScoreWithTheNameSoFar) {
  struct Case {
    std::string typed, stored;
  };
  // No case ends in Enter. Unlike Enter, which refuses "Smith, J", closing the window takes the
  // part before the comma. Leading spaces are dropped before the cut to 8, so "  Christopher"
  // still gives "Christop".
  const Case cases[] = {{"", ""},
                        {"Ro", "Ro"},
                        {"  Christopher", "Christop"},
                        {"\rAnn", "Ann"}, // after an empty line the prompt came back
                        {"Smith, J", "Smith"},
                        {"\"Smith, J\"", "Smith, J"}};
  for (const Case& c : cases) {
    Start(std::make_unique<DosFiles>()); // a machine whose window is open again
    GameEndsWith(57, "12,\"Old\"\r\n");
    Script(c.typed);
    host.QueueQuit();
    EXPECT_THROW(HighScoreCheck(*game), ProgramExit) << c.typed;
    EXPECT_EQ(ReadFile("Score.Dat"), "57,\"" + c.stored + "\"\r\n") << c.typed;
  }
}

// A save that fails on the way out leaves the old record whole and one line on standard error.
TEST_F(HighScoreTest, ClosingTheWindowWhereTheScoreCannotBeSavedSaysSo) {
  Start(ReadOnlyFile("Score.Dat"));
  // WriteFile goes through an ordinary file stream, not the DOS file services, so the write fault
  // does not stop it from laying down the old record.
  GameEndsWith(60, "12,\"Old\"\r\n");
  Script("Al");
  host.QueueQuit();
  EXPECT_THROW(HighScoreCheck(*game), ProgramExit);
  EXPECT_EQ(ReadFile("Score.Dat"), "12,\"Old\"\r\n");
  EXPECT_NE(host.standardError().find("glimmerhunter: "), std::string::npos)
      << host.standardError();
  EXPECT_NE(host.standardError().find("in Score.Dat; the new best score could not be kept\n"),
            std::string::npos)
      << host.standardError();
}

TEST_F(HighScoreTest, TooLongALineBeepsAndKeepsTwoHundredFiftyFiveCharacters) {
  console->Locate(1, 1);
  console->SetColor(kYellow);
  // Typed one key at a time, as a person does; the 256th and 257th are refused with a beep.
  host.SetOneEventPerPump(true);
  host.QueueText(std::string(257, 'b'));
  host.QueueKey(scan::kEnter);
  std::string line = LineInput(*console, "");
  EXPECT_EQ(line, std::string(255, 'b'));
  RunMachineFor(*machine, 0.1);
  bool beeped = false;
  const auto& audio = host.capturedAudio();
  for (std::size_t i = 0; i < audio.size(); ++i) {
    beeped = beeped || audio[i] != 0;
  }
  EXPECT_TRUE(beeped);
}

} // namespace
} // namespace gh::test
