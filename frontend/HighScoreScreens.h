// The screens of a new best score: the name entry and the HighScore screen.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace gh {

class Console;
struct LineDraft;

// The name entry of a new best score: a cleared screen asking "Enter Your Name: " at its top
// until a name that is not empty is typed. Returns the name as typed. A draft, when given,
// follows the line being typed.
std::string EnterName(Console& console, LineDraft* draft = nullptr);

// The HighScore screen with the best name and score, until any key is pressed.
void ShowHighScore(Console& console, const std::string& name, std::int32_t score);

} // namespace gh
