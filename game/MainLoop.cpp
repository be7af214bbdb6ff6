// The running game's iterations: keys, moves, the border test, pickups and the checkpoint.
// SPDX-License-Identifier: MIT
#include "game/MainLoop.h"

#include <cstdint>
#include <string_view>

#include "game/Checkpoint.h"
#include "game/ErrorTrap.h"
#include "game/Game.h"
#include "game/GameObserver.h"
#include "game/HighScoreCheck.h"
#include "host/PcKeys.h"
#include "runtime/Arithmetic.h"
#include "runtime/Colours.h"
#include "runtime/Console.h"
#include "runtime/ScreenText.h"
#include "sound/Sounds.h"

namespace gh {
namespace {

using namespace colour;

constexpr std::int32_t kSpeedFloor = 4;
const std::string kPlayerCharacter = "\x02";

// The border test for a direction, made on the player's current cell. Up and down compare
// the row with the wall's row exactly, left and right test past the wall's column: the two
// pairs differ on purpose, see docs/NOT-BUGS.md. Asked at every poll, so the direction is
// a view: no string is made for it.
bool OnBorderHeading(const GameState& s, std::string_view direction) {
  if (s.direction != direction) {
    return false;
  }
  if (direction == "U") {
    return s.playerRow == 2;
  }
  if (direction == "D") {
    return s.playerRow == 28;
  }
  if (direction == "L") {
    return s.playerCol < 2;
  }
  return s.playerCol > 79;
}

bool OnBorder(const GameState& s) {
  return OnBorderHeading(s, "U") || OnBorderHeading(s, "D") || OnBorderHeading(s, "L") ||
         OnBorderHeading(s, "R");
}

} // namespace

const std::array<GridPosition, 20> objectPositions{{
    {10, 10}, {17, 20}, {4, 4},   {46, 8},  {20, 20}, {34, 6},  {60, 10},
    {47, 4},  {54, 6},  {10, 3},  {8, 10},  {8, 20},  {20, 5},  {23, 23},
    {70, 17}, {10, 17}, {60, 15}, {40, 13}, {30, 12}, {40, 11},
}};

const char* DirectionFor(const std::string& key) {
  if (key == key::kUp) {
    return "U";
  }
  if (key == key::kDown) {
    return "D";
  }
  if (key == key::kLeft) {
    return "L";
  }
  if (key == key::kRight) {
    return "R";
  }
  return nullptr;
}

void MainLoop(Game& game) {
  for (;;) {
    bool finished = false;
    RunTrapped(game, [&] {
      if (RunIteration(game) == IterationEnd::GameOver) {
        if (game.observer) {
          game.observer->GameOver(game.state.score);
        }
        HighScoreCheck(game);
        finished = true;
      }
    });
    if (finished) {
      return;
    }
  }
}

IterationEnd RunIteration(Game& game) {
  GameState& s = game.state;
  Console& console = game.console;

  s.lastKey = console.ReadKey();
  s.tick = AddLong(s.tick, 1);
  s.clearTick = AddLong(s.clearTick, 1);

  if (s.playerCol == s.objectCol && s.playerRow == s.objectRow) {
    CollectObject(game);
    return IterationEnd::Continue;
  }
  // Only a game put back into the loop by the trap can stand on the border here.
  if (OnBorder(s)) {
    return IterationEnd::GameOver;
  }

  if (const char* chosen = DirectionFor(s.lastKey)) {
    s.direction = chosen;
  }

  if (s.lastKey == key::kEscape) {
    console.ClearScreen();
    console.EndProgram();
  }

  if (s.tick >= s.speed) {
    return MoveStep(game);
  }
  // Reached only when no move is due, so with a speed of 1 or less no checkpoint is ever
  // written: see docs/NOT-BUGS.md.
  if (s.clearTick >= AddLong(s.speed, 1)) {
    Checkpoint(game);
    return IterationEnd::Continue;
  }
  // Armed only here, in a step with no move and no checkpoint, as the game's loop always
  // armed it: a game that moves at every step has no trap (docs/NOT-BUGS.md).
  ArmErrorTrap(game);
  return IterationEnd::Continue;
}

IterationEnd MoveStep(Game& game) {
  GameState& s = game.state;
  PrintAt(game.console, s.playerRow, s.playerCol, kBlack, kPlayerCharacter);
  if (s.direction == "U") {
    s.playerRow -= 1;
  } else if (s.direction == "D") {
    s.playerRow += 1;
  } else if (s.direction == "L") {
    s.playerCol -= 1;
  } else if (s.direction == "R") {
    s.playerCol += 1;
  }
  if (OnBorder(s)) {
    return IterationEnd::GameOver;
  }
  PrintAt(game.console, s.playerRow, s.playerCol, kLightBlue, kPlayerCharacter);
  s.tick = 0;
  return IterationEnd::Continue;
}

void CollectObject(Game& game) {
  GameState& s = game.state;
  Console& console = game.console;
  PrintAt(console, s.objectRow, s.objectCol, kBlack, s.objectGlyph);
  s.slot = RandomBelow(console, static_cast<double>(objectPositions.size()));
  s.objectCol = objectPositions[static_cast<std::size_t>(s.slot)].column;
  s.objectRow = objectPositions[static_cast<std::size_t>(s.slot)].row;
  PrintAt(console, s.objectRow, s.objectCol, kRed, s.objectGlyph);
  PlaySound(game.sounds, sound::kPickup);
  s.score = AddLong(s.score, 1);
  PrintNumberAt(console, 1, 7, kLightRed, s.score);
  s.speed = AddLong(s.speed, -1);
  if (s.speed < kSpeedFloor) {
    s.speed = kSpeedFloor;
  }
  s.tick = 0;
}

} // namespace gh
