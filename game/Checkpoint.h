#pragma once

#include "console/RuntimeError.h"

namespace gh {

struct Game;

// Writes the kept part of the Game state to Tmp.Dat, resets everything and reads it back.
void Checkpoint(Game& game);

// Sets the error trap, with the checkpoint as the place to continue.
void ArmErrorTrap(Game& game);

// The full reset: every file closed, every number 0 and string empty, the trap off.
void ResetGameState(Game& game);

// Decides what follows a run-time error: while the trap is armed and not already handling
// one, the checkpoint (entered again as the handler should its write fail); otherwise the
// fatal report, which ends the program.
void HandleRuntimeError(Game& game, const RuntimeError& error);

// Runs one step of the running game within the error trap's reach.
template <typename Step> void RunTrapped(Game& game, Step&& step) {
  try {
    step();
  } catch (const RuntimeError& error) {
    HandleRuntimeError(game, error);
  }
}

} // namespace gh
