// The checkpoint through Tmp.Dat, and the full reset of the Game state.
// SPDX-License-Identifier: MIT
#pragma once

namespace gh {

struct Game;

// Writes the kept part of the Game state to Tmp.Dat, resets everything and reads it back.
void Checkpoint(Game& game);

// The full reset: every file closed, every number 0 and string empty, the trap off.
void ResetGameState(Game& game);

} // namespace gh
