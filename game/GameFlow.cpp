// The program's course: title, menu, the game's setup with its playfield, and the main loop.
// SPDX-License-Identifier: MIT
#include "game/GameFlow.h"

#include "frontend/MainMenu.h"
#include "frontend/TitleScreen.h"
#include "game/Game.h"
#include "game/GameObserver.h"
#include "game/MainLoop.h"
#include "platform/PollUse.h"
#include "runtime/Colours.h"
#include "runtime/Console.h"
#include "runtime/Record.h"
#include "runtime/ScreenText.h"

namespace gh {
namespace {

using namespace colour;

constexpr int kSpeedChannel = 3;
// With a wall character at each end a line is 80 wide, putting the walls in columns 1 and 80.
constexpr int kFieldWidth = 78;

std::string BorderLine(char left, char middle, char right) {
  return std::string(1, left) + std::string(kFieldWidth, middle) + std::string(1, right);
}

void DrawPlayfield(Console& console) {
  PrintAt(console, 2, 1, kYellow, BorderLine('\xC9', '\xCD', '\xBB'));
  for (int row = 3; row <= 27; ++row) {
    PrintAt(console, static_cast<float>(row), 1, kYellow, BorderLine('\xBA', ' ', '\xBA'));
  }
  PrintAt(console, 28, 1, kYellow, BorderLine('\xC8', '\xCD', '\xBC'));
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
  if (game.observer) {
    game.observer->GameStarted();
  }
  // The screen is cleared and the mode set again, though the menu did both: see docs/NOT-BUGS.md.
  console.ClearScreen();
  console.SetScreenMode(Console::kMode640x480);
  GameSetup(game);
  MainLoop(game);
  if (game.observer) {
    game.observer->GameEnded();
  }
}

void GameSetup(Game& game) {
  GameState& s = game.state;
  Console& console = game.console;

  s.playerGlyph = "\x02";
  // The speed is taken as the file gives it; the floor of 4 is applied only at a pickup.
  ReadRecord(game.channels, "Speed.Dat", kSpeedChannel, {&s.speed});
  s.tick = 0;
  s.clearTick = 0;
  s.score = 0;
  s.playerCol = 40;
  s.playerRow = 14;
  console.SeedRandom(static_cast<double>(console.TimerSeconds()));
  // Drawn from 88 columns and 27 rows, then pushed inside the wall: see docs/NOT-BUGS.md.
  s.randomCol = RandomBelow(console, 88);
  s.randomRow = RandomBelow(console, 27);
  // The floats hold whole numbers, which the main loop relies on when it compares the two
  // positions exactly to find a pickup.
  s.objectCol = static_cast<float>(s.randomCol);
  s.objectRow = static_cast<float>(s.randomRow);
  // A draw of 1 becomes column 2 and a draw of 85 becomes column 78, so the object never lands on
  // a side wall.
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

  PrintAt(console, 1, 1, kGreen, "Score:");
  PrintNumberAt(console, 1, 7, kLightRed, s.score);
  DrawPlayfield(console);
  PrintAt(console, s.playerRow, s.playerCol, kLightBlue, "\x02");
  PrintAt(console, s.objectRow, s.objectCol, kRed, s.objectGlyph);

  // Only the four arrows start the game; every other key, Escape included, is discarded.
  for (;;) {
    s.lastKey = console.ReadKey(PollUse::KeyWait);
    if (const char* chosen = DirectionFor(s.lastKey)) {
      // Setting the direction before returning gives the first move a way to go even if no further
      // key comes.
      s.direction = chosen;
      return;
    }
  }
}

} // namespace gh
