// The print helpers' implementation: print at a place, numbers, centred text, any key.
// SPDX-License-Identifier: MIT
#include "runtime/ScreenText.h"

#include "platform/PollUse.h"
#include "runtime/Console.h"

namespace gh {

// Moves the cursor, sets the colour where one is passed, then prints, all through the console it
// is handed; nothing is kept between calls. Positions stay fractional until RoundPosition makes
// them grid positions.
void PrintAt(Console& console, float row, float column, int colour, std::string_view text) {
  console.Locate(RoundPosition(row), RoundPosition(column));
  console.SetColor(colour);
  console.PrintText(text, true);
}

void PrintNumberAt(Console& console, float row, float column, int colour, std::int32_t value) {
  console.Locate(RoundPosition(row), RoundPosition(column));
  console.SetColor(colour);
  console.PrintNumber(value);
}

void CenterText(Console& console, float row, std::string_view text) {
  // Ten characters give 41 - 5 = 36; eleven give 35.5, which rounds to 36 as well.
  double column = 41.0 - static_cast<double>(text.size()) / 2.0;
  console.Locate(RoundPosition(row), RoundPosition(column));
  console.PrintText(text, false);
}

// An empty result means no key yet, so it asks again.
void WaitForAnyKey(Console& console) {
  while (console.ReadKey(PollUse::KeyWait).empty()) {
  }
}

} // namespace gh
