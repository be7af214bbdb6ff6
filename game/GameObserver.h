// The watcher told where each game begins and ends, for the replays; it never reaches the game.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace gh {

// Told where each game begins and ends, for whoever keeps a record of the games played (the
// replays). It only watches: nothing it does reaches the game.
class GameObserver {
public:
  virtual ~GameObserver() = default;
  // "Start Game" was chosen; the game's setup comes next.
  virtual void GameStarted() = 0;
  // The player reached the wall with this score; the high-score check comes next.
  virtual void GameOver(std::int32_t score) = 0;
  // The game and its high-score check are over; the menu comes next.
  virtual void GameEnded() = 0;
  // The program ends with this score in the Game state, after the fatal error report
  // (afterError) or otherwise (Escape, Exit Game, the window closed).
  virtual void ProgramEnding(std::int32_t score, bool afterError) = 0;
};

} // namespace gh
