// The main loop of a running game: its iterations, the move, the pickup and the object's places.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <string>

namespace gh {

struct Game;

// How one iteration of the main loop ended, as far as the loop needs to know.
enum class IterationEnd {
  Continue, // the next iteration begins
  GameOver, // the player stepped onto the border
};

// The running game: iterations until the game is over and its high-score check is done.
void MainLoop(Game& game);

// One iteration of the main loop.
IterationEnd RunIteration(Game& game);

// Moves the player one cell in its direction; GameOver when that is the border.
IterationEnd MoveStep(Game& game);

// The pickup: the object moves to a place drawn from the table, a sound plays, the score
// goes up and the game gets faster.
void CollectObject(Game& game);

// Where the object is put after a pickup: column and row, indexed by the slot drawn.
struct GridPosition {
  float column;
  float row;
};
extern const std::array<GridPosition, 20> objectPositions;

// The direction an arrow key chooses ("U", "D", "L" or "R"), or nothing for other keys.
const char* DirectionFor(const std::string& key);

} // namespace gh
