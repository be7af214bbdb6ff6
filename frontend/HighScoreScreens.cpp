// The name entry of a new best score and the HighScore screen, drawn on the console.
// SPDX-License-Identifier: MIT
#include "frontend/HighScoreScreens.h"

#include "runtime/Colours.h"
#include "runtime/Console.h"
#include "runtime/LineInput.h"
#include "runtime/ScreenText.h"

namespace gh {

using namespace colour;

std::string EnterName(Console& console, LineDraft* draft) {
  console.ClearScreen();
  console.SetColor(kYellow);
  std::string name;
  // An empty line asks again. Locating inside the loop puts the new prompt over the old one
  // instead of below it.
  do {
    console.Locate(1, 1);
    console.SetColor(kYellow);
    name = LineInput(console, "Enter Your Name: ", draft);
  } while (name.empty());
  return name;
}

void ShowHighScore(Console& console, const std::string& name, std::int32_t score) {
  console.ClearScreen();
  console.SetColor(kYellow);
  CenterText(console, 2, "HighScore");
  CenterText(console, 9, "Name: " + name);
  // The label says "Current" but the number is the best score: see docs/NOT-BUGS.md.
  PrintAt(console, 10, 22, kYellow, "Current Score: ");
  PrintNumberAt(console, 10, 48, kYellow, score);
  WaitForAnyKey(console);
}

} // namespace gh
