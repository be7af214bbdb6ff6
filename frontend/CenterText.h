#pragma once

#include <string_view>

namespace gh {

class Console;

// Prints text on a row, centred at column 41 - length / 2 (rounded half to even), in the
// current colour and without a line end.
void CenterText(Console& console, float row, std::string_view text);

} // namespace gh
