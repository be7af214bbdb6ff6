// The one set of values of a running game, all 0 or empty at start and after a full reset.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace gh {

// The one set of values of a running game. Every number is 0 and every string empty at
// program start and after each full reset.
struct GameState {
  std::int32_t speed = 0;     // main-loop iterations per move
  std::int32_t tick = 0;      // iterations since the last move or pickup
  std::int32_t clearTick = 0; // iterations since setup or the last checkpoint
  std::int32_t score = 0;
  float playerCol = 0, playerRow = 0; // always whole grid positions
  float objectCol = 0, objectRow = 0;
  std::string playerGlyph;                   // the character of code 2
  std::string objectGlyph;                   // the character of code 4
  std::string lastKey;                       // the latest ReadKey result
  std::string direction;                     // "U", "D", "L" or "R"
  std::int32_t randomCol = 0, randomRow = 0; // the two random draws of setup
  std::int32_t slot = 0;                     // the position drawn at the last pickup
  std::int32_t bestScore = 0;
  std::string bestName;

  friend bool operator==(const GameState&, const GameState&) = default;
};

} // namespace gh
