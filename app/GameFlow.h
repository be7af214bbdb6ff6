#pragma once

namespace gh {

struct Game;
class Machine;

// The program from start to end: title, then menu and game again and again. Leaves only
// through the end of the program (ProgramExit) or an error that is not trapped.
void GameFlow(Game& game);

// The point every finished game returns to: the menu, then a new game until it is over.
void MenuEntry(Game& game);

// Prepares the Game state and the playfield, then waits for the first arrow key.
void GameSetup(Game& game);

// Runs the whole program on a machine and returns its exit status: the game flow, with the
// fatal report for every error that reaches the top.
int RunProgram(Machine& machine);

} // namespace gh
