#pragma once

namespace gh {

class Machine;

// Runs the whole program on a machine and returns its exit status: the game wired to the
// machine's console, files and sound card, with the fatal report for every error that
// reaches the top.
int RunProgram(Machine& machine);

} // namespace gh
