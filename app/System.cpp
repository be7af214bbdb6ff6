// The system's side of the start-up on POSIX systems: arguments, executable path, console.
// SPDX-License-Identifier: MIT
#include "app/System.h"

namespace gh {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return {argv + 1, argv + argc};
}

std::filesystem::path ExecutablePath() {
  std::error_code unknown;
  return std::filesystem::read_symlink("/proc/self/exe", unknown);
}

void UseParentConsole() {}

} // namespace gh
