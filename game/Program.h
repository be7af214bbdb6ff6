// The whole program on a machine, as the desktop, the web page and the replays run it.
// SPDX-License-Identifier: MIT
#pragma once

namespace gh {

class GameObserver;
class Machine;

// Runs the whole program on a machine and returns its exit status: the game wired to the
// machine's console, files and sound card, with the fatal report for every error that
// reaches the top. A report about a file comes with a note beside the screen (Host::ShowNote)
// naming the file and its folder; for "File not found" the note names the folders it was
// looked for in, and says so on standard error too.
// An observer, when given, is told where each game begins and ends.
int RunProgram(Machine& machine, GameObserver* observer = nullptr);

} // namespace gh
