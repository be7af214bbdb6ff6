// What follows a run-time error: the checkpoint while the trap is armed, else the fatal report.
// SPDX-License-Identifier: MIT
#include "game/ErrorTrap.h"

#include "game/Checkpoint.h"
#include "game/Game.h"
#include "runtime/Arithmetic.h"
#include "runtime/FatalReport.h"

namespace gh {

namespace place {
constexpr ErrorPlace kGameOutOfMemory{kGameSegment, 0x0020};
} // namespace place

void ArmErrorTrap(Game& game) {
  game.trap.armed = true;
}

RuntimeError OutOfMemoryError() {
  return RuntimeError(ErrorCode::OutOfMemory, place::kGameOutOfMemory);
}

void HandleRuntimeError(Game& game, const RuntimeError& error) {
  RuntimeError current = error;
  for (;;) {
    const bool caught = game.trap.Catches(current);
    LogError(game.console, current,
             caught ? "the game goes on from its checkpoint" : "the program ends");
    if (!caught) {
      ReportFatalError(game.console, current);
    }
    // Set before the checkpoint, so that a failed write is not caught a second time. A checkpoint
    // that succeeds clears it again through its reset.
    game.trap.handlingError = true;
    game.trap.error = current;
    try {
      Checkpoint(game);
      return;
    } catch (const RuntimeError& again) {
      current = again;
    } catch (const std::bad_alloc&) {
      current = OutOfMemoryError();
    }
  }
}

} // namespace gh
