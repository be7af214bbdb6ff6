// Everything the game logic works on: console, file channels, sounds, state and error trap.
// SPDX-License-Identifier: MIT
#pragma once

#include "game/ErrorTrap.h"
#include "game/GameState.h"

namespace gh {

class Console;
class GameObserver;
class FileChannels;
class Sounds;

// Everything the game logic works on: the console, the file channels, the sound player,
// the Game state and the error trap (and who watches the games).
struct Game {
  Console& console;
  FileChannels& channels;
  Sounds& sounds;
  GameState state{};
  ErrorTrap trap{};
  // Told where each game begins and ends; none by default.
  GameObserver* observer = nullptr;
};

} // namespace gh
