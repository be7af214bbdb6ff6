#pragma once

#include <cstdint>
#include <string>

#include "app/GameState.h"
#include "persist/ErrorTrap.h"

namespace gh {

class Console;
class FileChannels;

// The game's one sound operation; both arguments may be rewritten by the player.
class Sounds {
public:
  virtual ~Sounds() = default;
  virtual void PlayWav(std::string& fileName, std::int16_t& count) = 0;
};

// Plays a sound file whole, through fresh temporaries as every caller does.
inline void PlaySound(Sounds& sounds, const char* fileName) {
  std::string name = fileName;
  std::int16_t count = -1;
  sounds.PlayWav(name, count);
}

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
