// The game's one sound operation, and which sound file plays when.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace gh {

// The game's one sound operation; both arguments may be rewritten by the player.
class Sounds {
public:
  virtual ~Sounds() = default;
  virtual void PlayWav(std::string& fileName, std::int16_t& count) = 0;
};

// The game's sounds: which file plays when.
namespace sound {
inline constexpr const char* kPickup = "Sound00.Snd";
inline constexpr const char* kTitle = "Sound01.Snd";
inline constexpr const char* kStartGame = "Sound02.Snd";
inline constexpr const char* kInstructions = "Sound03.Snd";
inline constexpr const char* kExitGame = "Sound04.Snd";
inline constexpr const char* kMenuKey = "Sound05.Snd";
} // namespace sound

// Plays a sound file whole, through fresh temporaries as every caller does.
inline void PlaySound(Sounds& sounds, const char* fileName) {
  std::string name = fileName;
  std::int16_t count = -1;
  sounds.PlayWav(name, count);
}

} // namespace gh
