// The main menu and the instructions page.
// SPDX-License-Identifier: MIT
#pragma once

namespace gh {

class Console;
class Sounds;

// The main menu. Returns when "Start Game" is chosen; "Exit Game" ends the program.
void MainMenu(Console& console, Sounds& sounds);

// The instructions page, until any key is pressed.
void InstructionsPage(Console& console, Sounds& sounds);

} // namespace gh
