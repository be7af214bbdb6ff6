#pragma once

namespace gh {

class Machine;

// Runs the whole program on a machine and returns its exit status: the game wired to the
// machine's console, files and sound card, with the fatal report for every error that
// reaches the top. When that report is "File not found", a line on standard error names the
// file and the folders it was looked for in.
int RunProgram(Machine& machine);

} // namespace gh
