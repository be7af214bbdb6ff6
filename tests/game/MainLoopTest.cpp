// The main loop: setup, the pace, steering, the borders, Escape, pickups and the object's places.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "game/Checkpoint.h"
#include "game/GameFlow.h"
#include "game/GameState.h"
#include "game/MainLoop.h"
#include "host/Host.h"
#include "host/PcKeys.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "platform/ProgramExit.h"
#include "platform/Vga.h"
#include "runtime/Colours.h"
#include "runtime/Console.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

using namespace colour;

// Exercises the setup and single steps of the main loop by calling GameSetup and RunIteration
// directly, so a test decides how many iterations pass. Most tests put the game state in place by
// hand through Running, queue keys in the keyboard buffer, run an iteration, then check the state,
// the cells on the emulated screen and the sounds recorded. State and screen are separate: Running
// fills in the state without drawing player or object, so a test that needs them visible
// beforehand prints them itself. The state also carries over from one iteration to the next, which
// the pacing tests rely on.
class MainLoopTest : public GameFixture {
protected:
  // A game in the running state: player at (col, row) heading `direction`, the object in
  // the far bottom-left corner, out of the way.
  void Running(std::int32_t speed, float col, float row, const std::string& direction) {
    // Only speed, places, glyphs and direction are set here. The tick, clearTick, score and trap
    // keep their values, so a test that calls this in a loop resets those it depends on.
    GameState& s = game->state;
    s.speed = speed;
    s.playerCol = col;
    s.playerRow = row;
    s.objectCol = 2;
    s.objectRow = 27;
    s.playerGlyph = "\x02";
    s.objectGlyph = "\x04";
    s.direction = direction;
    console->SetScreenMode(Console::kMode640x480);
  }

  // Takes the row first, counted from 1, whereas Running takes the column first.
  Cell At(int row, int col) { return ReadCell(machine->vga(), row, col); }
};

TEST_F(MainLoopTest, SetupDrawsThePlayfieldAndWaitsForAnArrowIgnoringEscape) {
  WriteFile("Speed.Dat", "7\r\n");
  console->SetScreenMode(Console::kMode640x480);
  // The keys are queued before the call because GameSetup does not return until it reads an arrow.
  Press(27, scan::kEscape); // Escape: discarded
  Type("x");                // any other key: discarded
  PressArrow(scan::kLeft);  // left arrow starts the game
  GameSetup(*game);

  const GameState& s = game->state;
  EXPECT_EQ(s.speed, 7);
  EXPECT_EQ(s.playerGlyph, "\x02");
  EXPECT_EQ(s.objectGlyph, "\x04");
  EXPECT_EQ(s.direction, "L");
  EXPECT_EQ(s.playerCol, 40);
  EXPECT_EQ(s.playerRow, 14);
  EXPECT_GE(s.objectCol, 2);
  EXPECT_LE(s.objectCol, 78);
  EXPECT_GE(s.objectRow, 3);
  EXPECT_LE(s.objectRow, 26);
  EXPECT_TRUE(machine->keyboard().Empty());

  const Vga& vga = machine->vga();
  EXPECT_EQ(ReadRow(vga, 1).substr(0, 10), "Score: 0  ");
  EXPECT_EQ(At(1, 1).colour, kGreen);
  EXPECT_EQ(At(1, 8).colour, kLightRed);
  // Codes of the PC character set's double-line box: corners at columns 1 and 80 with 78
  // horizontal bars between them.
  EXPECT_EQ(ReadRow(vga, 2), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(ReadRow(vga, 28), "\xC8" + std::string(78, '\xCD') + "\xBC");
  for (int row = 3; row <= 27; ++row) {
    EXPECT_EQ(At(row, 1).code, 0xBA) << row;
    EXPECT_EQ(At(row, 80).code, 0xBA) << row;
    EXPECT_EQ(At(row, 80).colour, kYellow) << row;
  }
  EXPECT_EQ(At(29, 1).code, ' ');
  Cell object = At(static_cast<int>(s.objectRow), static_cast<int>(s.objectCol));
  EXPECT_EQ(object.code, 4);
  EXPECT_EQ(object.colour, kRed);
  // The object's place is drawn at random and may be the player's start cell; the object then
  // covers the player there.
  if (s.objectCol != 40 || s.objectRow != 14) {
    EXPECT_EQ(At(14, 40).code, 2);
    EXPECT_EQ(At(14, 40).colour, kLightBlue);
  }
}

// Moves and checkpoints exclude each other within an iteration. clearTick grows on moves too, so
// after the checkpoint at 24 it is due again at 30; that iteration moves instead, and the
// checkpoint slips to 31, with the next at 37.
TEST_F(MainLoopTest, PaceWithSpeedFiveMovesEveryFifthIterationAndCheckpointsBetween) {
  Running(5, 20, 14, "R");
  std::vector<int> moves;
  std::vector<int> checkpoints;
  for (int iteration = 1; iteration <= 37; ++iteration) {
    float before = game->state.playerCol;
    ASSERT_EQ(RunIteration(*game), IterationEnd::Continue);
    // A changed column marks a move; a clearTick of zero without one marks a checkpoint, which
    // resets it.
    if (game->state.playerCol != before) {
      moves.push_back(iteration);
    } else if (game->state.clearTick == 0) {
      checkpoints.push_back(iteration);
    }
  }
  EXPECT_EQ(moves, (std::vector<int>{5, 10, 15, 20, 25, 30, 35}));
  EXPECT_EQ(checkpoints, (std::vector<int>{6, 12, 18, 24, 31, 37}));
  // Seven moves from column 20 end at 27, and the cell left behind is blanked.
  EXPECT_EQ(At(14, 27).code, 2);
  EXPECT_EQ(At(14, 26).code, ' ');
}

// With a move in every iteration no checkpoint gets its turn, so clearTick reaches 6, the count at
// which speed 5 had its first checkpoint, and simply stays there.
TEST_F(MainLoopTest, SpeedsOfOneOrLessMoveEveryIterationAndNeverArmTheTrap) {
  for (std::int32_t speed : {1, 0, -3}) {
    Running(speed, 20, 14, "R");
    game->state.tick = 0;
    game->state.clearTick = 0;
    for (int iteration = 1; iteration <= 6; ++iteration) {
      ASSERT_EQ(RunIteration(*game), IterationEnd::Continue);
    }
    EXPECT_EQ(game->state.playerCol, 26) << speed;
    EXPECT_EQ(game->state.clearTick, 6) << speed; // no checkpoint reset it
    EXPECT_FALSE(game->trap.armed) << speed;
  }
}

TEST_F(MainLoopTest, SteeringComesBeforeTheMoveAndAReverseTurnHeadsBack) {
  Running(1, 40, 14, "R");
  PressArrow(scan::kLeft); // left, the reverse of right
  RunIteration(*game);
  EXPECT_EQ(game->state.direction, "L");
  EXPECT_EQ(game->state.playerCol, 39);
  PressArrow(scan::kUp); // up
  RunIteration(*game);
  EXPECT_EQ(game->state.playerCol, 39);
  EXPECT_EQ(game->state.playerRow, 13);
}

// One step off the field. The player's cell is given column first, the border cell row first: for
// "U", column 30 of row 3 leads to row 2, column 30.
struct BorderCase {
  const char* direction;
  float col, row; // the last cell inside
  int borderRow, borderCol;
};

TEST_F(MainLoopTest, SteppingOntoEachBorderEndsTheGameWithoutDrawingThePlayer) {
  const BorderCase cases[] = {
      {"U", 30, 3, 2, 30}, {"D", 30, 27, 28, 30}, {"L", 2, 10, 10, 1}, {"R", 79, 10, 10, 80}};
  for (const BorderCase& c : cases) {
    // Wipes the border mark and any other drawing of the preceding case.
    console->ClearScreen();
    Running(1, c.col, c.row, c.direction);
    // A border cell is drawn where the player will step.
    console->Locate(c.borderRow, c.borderCol);
    console->SetColor(kYellow);
    console->PrintText("#", false);
    console->Locate(static_cast<int>(c.row), static_cast<int>(c.col));
    console->SetColor(kLightBlue);
    console->PrintText("\x02", false);
    // At speed 1 the single iteration raises this to 1 and moves. The game-over return comes
    // before the tick starts over, so 1 remains.
    game->state.tick = 0;
    EXPECT_EQ(RunIteration(*game), IterationEnd::GameOver) << c.direction;
    EXPECT_EQ(At(static_cast<int>(c.row), static_cast<int>(c.col)).code, ' ') << c.direction;
    EXPECT_EQ(At(c.borderRow, c.borderCol).code, '#') << c.direction;
    EXPECT_EQ(game->state.tick, 1) << c.direction; // kept its value
  }
}

TEST_F(MainLoopTest, MovingWithinTheFieldNeverEndsTheGame) {
  // From column 2 to 79 is 77 steps, then from row 3 to 27 is 24. The path along the top and right
  // edges stays clear of the object at column 2, row 27, so no pickup changes the speed or tick.
  Running(1, 2, 3, "R");
  for (int step = 0; step < 77; ++step) {
    ASSERT_EQ(RunIteration(*game), IterationEnd::Continue) << step;
  }
  EXPECT_EQ(game->state.playerCol, 79);
  game->state.direction = "D";
  for (int step = 0; step < 24; ++step) {
    ASSERT_EQ(RunIteration(*game), IterationEnd::Continue) << step;
  }
  EXPECT_EQ(game->state.playerRow, 27);
}

TEST_F(MainLoopTest, EscapeClearsTheScreenAndEndsTheProgram) {
  Running(5, 40, 14, "R");
  console->Locate(5, 5);
  console->SetColor(kYellow);
  console->PrintText("visible", false);
  Press(27, scan::kEscape);
  // The exit travels as an exception, so FAIL is reached only if the iteration returns normally.
  try {
    RunIteration(*game);
    FAIL() << "Escape did not end the program";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  // The screen was cleared (which puts the cursor home) before the display went back.
  EXPECT_EQ(console->cursorRow(), 1);
  EXPECT_EQ(console->cursorColumn(), 1);
  EXPECT_EQ(machine->vga().mode(), VideoMode::StartUp);
}

TEST_F(MainLoopTest, PickupScoresMovesTheObjectToTheDrawnSlotAndSpeedsUp) {
  struct Case {
    std::int32_t speed, expected;
  };
  // The speed drops by one but ends no lower than 4: 12 gives 11, 5 gives 4, and 3 or -7 is raised
  // to 4.
  for (Case c : {Case{12, 11}, Case{5, 4}, Case{4, 4}, Case{3, 4}, Case{-7, 4}}) {
    Running(c.speed, 40, 14, "R");
    game->state.objectCol = 40;
    game->state.objectRow = 14;
    game->state.score = 8;
    game->state.tick = 2;
    // The recording accumulates, and each case expects exactly one sound.
    sounds->played.clear();
    PressArrow(scan::kUp); // lost: the iteration ends in the pickup
    ASSERT_EQ(RunIteration(*game), IterationEnd::Continue);

    const GameState& s = game->state;
    EXPECT_EQ(s.score, 9);
    EXPECT_EQ(s.speed, c.expected) << c.speed;
    EXPECT_EQ(s.tick, 0);
    EXPECT_EQ(s.direction, "R");
    // Asserted before the slot is used as an index into objectPositions below.
    ASSERT_GE(s.slot, 0);
    ASSERT_LT(s.slot, 20);
    EXPECT_EQ(s.objectCol, objectPositions[s.slot].column);
    EXPECT_EQ(s.objectRow, objectPositions[s.slot].row);
    EXPECT_EQ(sounds->played, std::vector<std::string>{"Sound00.Snd"});
    EXPECT_EQ(ReadRow(machine->vga(), 1).substr(6, 4), " 9  ");
    EXPECT_EQ(At(1, 8).colour, kLightRed);
    EXPECT_EQ(At(14, 40).code, ' ');
    Cell object = At(static_cast<int>(s.objectRow), static_cast<int>(s.objectCol));
    EXPECT_EQ(object.code, 4);
    EXPECT_EQ(object.colour, kRed);
  }
}

TEST_F(MainLoopTest, ObjectPositionsLieInsideTheBorderAndDiffer) {
  for (std::size_t i = 0; i < objectPositions.size(); ++i) {
    EXPECT_GE(objectPositions[i].column, 2);
    EXPECT_LE(objectPositions[i].column, 79);
    EXPECT_GE(objectPositions[i].row, 3);
    EXPECT_LE(objectPositions[i].row, 27);
    // Compares with earlier entries only, so each pair is checked once.
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_FALSE(objectPositions[i].column == objectPositions[j].column &&
                   objectPositions[i].row == objectPositions[j].row);
    }
  }
  EXPECT_EQ(objectPositions[0].column, 10);
  EXPECT_EQ(objectPositions[13].column, 23);
  EXPECT_EQ(objectPositions[19].row, 11);
}

TEST_F(MainLoopTest, TheObjectStartsInsideTheWallMostOftenAtItsEdges) {
  // Many setups at different times of day: the draws of 88 columns and 27 rows are pushed
  // inside the wall, so columns 2 and 78 and row 3 come up often, row 27 never. The time of
  // day runs on in the machine's time: a few clock ticks pass between the setups.
  std::map<int, int> columns, rows;
  console->SetScreenMode(Console::kMode640x480);
  host.SetLocalTime(WallTime{6, 13, 7, 0});
  for (int game_ = 0; game_ < 400; ++game_) {
    // Waits one to seven ticks, so the time of day advances unevenly between setups.
    for (int tick = 0; tick < 1 + game_ % 7; ++tick) {
      machine->IdleUntilTick();
    }
    PressArrow(scan::kUp);
    GameSetup(*game);
    ++columns[static_cast<int>(game->state.objectCol)];
    ++rows[static_cast<int>(game->state.objectRow)];
  }
  EXPECT_GE(columns.begin()->first, 2);
  EXPECT_LE(columns.rbegin()->first, 78);
  EXPECT_GE(rows.begin()->first, 3);
  EXPECT_LE(rows.rbegin()->first, 26);
  // In 400 setups column 78 is expected about 45 times and column 40 about 4 or 5; row 3 about 59
  // times and row 14 about 15. The margin of 5 leaves room for chance, and a place never drawn
  // counts as 0.
  EXPECT_GT(columns[78], columns[40] + 5); // 10/88 against 1/88
  EXPECT_GT(columns[2], 0);
  EXPECT_GT(rows[3], rows[14] + 5); // 4/27 against 1/27
}

TEST_F(MainLoopTest, AnObjectOnThePlayersStartCellIsDrawnOverItAndCollectedAtOnce) {
  // At speed 12 the first iteration is not due to move, so the score shows that a pickup needs no
  // step.
  Running(12, 40, 14, "R");
  game->state.objectCol = 40;
  game->state.objectRow = 14;
  console->Locate(14, 40);
  console->SetColor(kLightBlue);
  console->PrintText("\x02", true);
  console->Locate(14, 40);
  console->SetColor(kRed);
  console->PrintText("\x04", true);
  EXPECT_EQ(At(14, 40).code, 4);
  RunIteration(*game);
  EXPECT_EQ(game->state.score, 1);
  EXPECT_EQ(sounds->played, std::vector<std::string>{"Sound00.Snd"});
}

} // namespace
} // namespace gh::test
