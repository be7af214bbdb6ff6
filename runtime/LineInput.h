// The run-time's line input with its editing keys, the draft it keeps, and the value taken.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace gh {

class Console;

// What a line input holds while the line is being typed, for a caller that keeps what it can
// when the program is ended in the middle of it (the window closed).
struct LineDraft {
  std::string text;          // the line as typed so far
  bool endedInEntry = false; // the program was ended while waiting for a key of the line
};

// Prints the prompt at the cursor and lets the player type and edit one line (at most 255
// characters; Backspace, Delete, left and right arrows, Home and End edit it; Enter ends it).
// Returns the value taken from the line; a line with a comma after its value, or anything
// but blanks after a closing quote, gives "Redo from start" and is asked for again.
// Ctrl+C and Ctrl+Break end the program with "*Break*". A draft, when given, follows the
// line as it is typed.
std::string LineInput(Console& console, std::string_view prompt, LineDraft* draft = nullptr);

// The value of a typed line: leading blanks and tabs skipped; a quoted text up to its
// closing quote, or the text up to the first comma without its trailing blanks. Nothing
// when the line must be typed again.
bool TakeInputValue(std::string_view line, std::string& value);

} // namespace gh
