/*
 * Runs the game from the title screen to the exit status. RunProgram builds the channels, console
 * and sounds on the machine, ties them together in a Game and calls GameFlow, which shows the
 * title once and then repeats MenuEntry: menu, GameSetup, MainLoop. The rounds share one
 * GameState, whose starting values GameSetup sets anew each time. The loop has no way out of its
 * own, so the program ends by an exception that RunProgram catches.
 */
#include "app/GameFlow.h"

#include <cmath>
#include <new>

#include "app/BlasterSounds.h"
#include "app/Game.h"
#include "app/MainLoop.h"
#include "console/Colours.h"
#include "console/Console.h"
#include "console/FatalReport.h"
#include "frontend/MainMenu.h"
#include "frontend/TitleScreen.h"
#include "persist/FileChannels.h"
#include "persist/Record.h"
#include "platform/ProgramExit.h"

namespace gh {
namespace {

using namespace colour;

constexpr int kSpeedChannel = 3;
// With a border character on each side a line is 80 columns wide.
constexpr int kFieldWidth = 78;

std::string BorderLine(char left, char middle, char right) {
  return std::string(1, left) + std::string(kFieldWidth, middle) + std::string(1, right);
}

// The frame takes rows 2 and 28, which leaves rows 3 to 27 and columns 2 to 79 inside; row 1 stays
// free for the score.
void DrawPlayfield(Console& console) {
  console.Locate(2, 1);
  console.SetColor(kYellow);
  console.PrintText(BorderLine('\xC9', '\xCD', '\xBB'), true);
  for (int row = 3; row <= 27; ++row) {
    console.Locate(row, 1);
    console.SetColor(kYellow);
    console.PrintText(BorderLine('\xBA', ' ', '\xBA'), true);
  }
  console.Locate(28, 1);
  console.SetColor(kYellow);
  console.PrintText(BorderLine('\xC8', '\xCD', '\xBC'), true);
}

std::int32_t Draw(Console& console, double range) {
  return static_cast<std::int32_t>(std::floor(static_cast<double>(console.Random()) * range));
}

} // namespace

void GameFlow(Game& game) {
  game.console.ClearScreen();
  game.console.SetScreenMode(Console::kMode320x200);
  TitleScreen(game.console, game.channels, game.sounds);
  for (;;) {
    MenuEntry(game);
  }
}

void MenuEntry(Game& game) {
  Console& console = game.console;
  console.ClearScreen();
  console.SetScreenMode(Console::kMode640x480);
  MainMenu(console, game.sounds);
  console.ClearScreen();
  console.SetScreenMode(Console::kMode640x480);
  GameSetup(game);
  MainLoop(game);
}

void GameSetup(Game& game) {
  GameState& s = game.state;
  Console& console = game.console;

  s.playerGlyph = "\x02";
  ReadRecord(game.channels, "Speed.Dat", kSpeedChannel, {&s.speed});
  s.tick = 0;
  s.clearTick = 0;
  s.score = 0;
  s.playerCol = 40;
  s.playerRow = 14;
  // The seed must come before the two draws, and the column is drawn before the row: swapping them
  // would give other positions for the same seed.
  console.SeedRandom(static_cast<double>(console.TimerSeconds()));
  s.randomCol = Draw(console, 88);
  s.randomRow = Draw(console, 27);
  s.objectCol = static_cast<float>(s.randomCol);
  s.objectRow = static_cast<float>(s.randomRow);
  // Draws outside the field are moved to its edge and not drawn again: column 0 or 1 becomes 2,
  // and 85 becomes 78.
  if (s.objectCol < 2) {
    s.objectCol = 2;
  }
  if (s.objectCol > 78) {
    s.objectCol = 78;
  }
  if (s.objectRow < 3) {
    s.objectRow = 3;
  }
  if (s.objectRow > 27) {
    s.objectRow = 27;
  }
  s.objectGlyph = "\x04";

  console.Locate(1, 1);
  console.SetColor(kGreen);
  console.PrintText("Score:", true);
  console.Locate(1, 7);
  console.SetColor(kLightRed);
  console.PrintNumber(s.score);
  DrawPlayfield(console);
  PrintAt(console, s.playerRow, s.playerCol, kLightBlue, "\x02");
  PrintAt(console, s.objectRow, s.objectCol, kRed, s.objectGlyph);

  // Only the four arrows start the game; every other key, Escape included, is discarded.
  for (;;) {
    s.lastKey = console.ReadKey();
    if (const char* chosen = DirectionFor(s.lastKey)) {
      s.direction = chosen;
      return;
    }
  }
}

int RunProgram(Machine& machine) {
  FileChannels channels(machine.files());
  Console console(machine);
  BlasterSounds sounds(channels, machine);
  Game game{console, channels, sounds};
  try {
    // The inner try reports errors, and the outer one takes the exit status. They are nested
    // because a ProgramExit thrown while a handler reports would pass by the handlers beside it.
    try {
      GameFlow(game);
    } catch (const RuntimeError& error) {
      ReportFatalError(console, error);
    } catch (const std::bad_alloc&) {
      ReportFatalError(console, RuntimeError(ErrorCode::OutOfMemory, ErrorPlace{0x5000, 0x0020}));
    }
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
  return 0;
}

} // namespace gh
