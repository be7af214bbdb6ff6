// The main loop's error trap, and the handling of a run-time error within its reach.
// SPDX-License-Identifier: MIT
#pragma once

#include <new>
#include <optional>

#include "runtime/RuntimeError.h"

namespace gh {

struct Game;

// The main loop's error trap: while armed, the first run-time error continues at the
// checkpoint instead of ending the program.
struct ErrorTrap {
  bool armed = false;
  // True from a trapped error until the next full reset; a further error is then fatal.
  bool handlingError = false;
  std::optional<RuntimeError> error; // the error being handled

  // Whether an error arriving now goes to the checkpoint.
  bool Catches(const RuntimeError& raised) const {
    return armed && !handlingError && raised.IsOrdinary();
  }
};

// Sets the error trap, with the checkpoint as the place to continue.
void ArmErrorTrap(Game& game);

// The run-time error that memory exhaustion is.
RuntimeError OutOfMemoryError();

// Decides what follows a run-time error: while the trap is armed and not already handling
// one, the checkpoint (entered again as the handler should its write fail); otherwise the
// fatal report, which ends the program. Every error it meets is also written as one line on
// standard error (ErrorLogLine), so that the first cause is kept when a later one is reported.
void HandleRuntimeError(Game& game, const RuntimeError& error);

// Runs one step of the running game within the error trap's reach; memory exhaustion is the
// run-time error "Out of memory" there like any other.
template <typename Step> void RunTrapped(Game& game, Step&& step) {
  try {
    step();
  } catch (const RuntimeError& error) {
    HandleRuntimeError(game, error);
  } catch (const std::bad_alloc&) {
    HandleRuntimeError(game, OutOfMemoryError());
  }
}

} // namespace gh
