#pragma once

#include "game/ErrorTrap.h"
#include "game/GameState.h"

namespace gh {

class Console;
class FileChannels;
class Sounds;

// Everything the game logic works on: the console, the file channels, the sound player,
// the Game state and the error trap.
struct Game {
  Console& console;
  FileChannels& channels;
  Sounds& sounds;
  GameState state{};
  ErrorTrap trap{};
};

} // namespace gh
