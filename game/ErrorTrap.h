#pragma once

#include <optional>

#include "runtime/RuntimeError.h"

namespace gh {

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

} // namespace gh
