// What is thrown to end the program, with its exit status.
// SPDX-License-Identifier: MIT
#pragma once

namespace gh {

// Thrown to end the program (a normal end, the end after a fatal report, or the window
// closing); main catches it, restores the display and exits with the status.
struct ProgramExit {
  int status = 0;
};

} // namespace gh
