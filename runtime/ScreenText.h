// The print helpers every screen uses: text and numbers at a place, centred text, any key.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gh {

class Console;

// The print helpers every screen uses. Each print goes to its place first and sets its
// colour, as every print of the game does.

// Prints text at a grid position (held as floats, rounded as positions are) in a colour,
// followed by a line end.
void PrintAt(Console& console, float row, float column, int colour, std::string_view text);

// Prints a number the same way: sign position, digits, one blank and a line end.
void PrintNumberAt(Console& console, float row, float column, int colour, std::int32_t value);

// Prints text on a row, centred at column 41 - length / 2 (rounded half to even), in the
// current colour and without a line end.
void CenterText(Console& console, float row, std::string_view text);

// Polls the keyboard until a key is pressed; the key is taken and dropped.
void WaitForAnyKey(Console& console);

} // namespace gh
