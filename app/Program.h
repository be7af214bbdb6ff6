#pragma once

namespace gh {

class GameObserver;
class Machine;

// Runs the whole program on a machine and returns its exit status: the game wired to the
// machine's console, files and sound card, with the fatal report for every error that
// reaches the top. When that report is "File not found", a line on standard error names the
// file and the folders it was looked for in.
// An observer, when given, is told where each game begins and ends.
int RunProgram(Machine& machine, GameObserver* observer = nullptr);

} // namespace gh
