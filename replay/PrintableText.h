// Text from a file made safe to print on a terminal.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace gh {

// The text with every byte that a terminal could take as more than a character shown as
// \xNN (lower-case hex) instead: the control characters (C0, DEL and, in UTF-8, C1), the
// marks that reorder a line's text, and bytes that are no UTF-8. Everything the program
// prints that came from a file (a replay's names and texts, a file's own name) goes through
// it, so that no file can move the cursor, clear the screen or retitle the terminal.
std::string PrintableText(std::string_view text);

} // namespace gh
