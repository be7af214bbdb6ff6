// The program's course from title to end: menu, game setup and game, again and again.
// SPDX-License-Identifier: MIT
#pragma once

namespace gh {

struct Game;

// The program from start to end: title, then menu and game again and again. Leaves only
// through the end of the program (ProgramExit) or an error that is not trapped.
void GameFlow(Game& game);

// The point every finished game returns to: the menu, then a new game until it is over.
void MenuEntry(Game& game);

// Prepares the Game state and the playfield, then waits for the first arrow key.
void GameSetup(Game& game);

} // namespace gh
