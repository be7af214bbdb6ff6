/*
 * Prints a text centred on an 80-column row: 10 characters start at column 36 and end at 45.
 */
#include "frontend/CenterText.h"

#include "console/Console.h"

namespace gh {

void CenterText(Console& console, float row, std::string_view text) {
  double column = 41.0 - static_cast<double>(text.size()) / 2.0;
  console.Locate(RoundPosition(row), RoundPosition(column));
  console.PrintText(text, false);
}

} // namespace gh
