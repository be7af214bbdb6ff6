// The main menu's three items, moved through with the arrow keys, and the instructions page.
// SPDX-License-Identifier: MIT
#include "frontend/MainMenu.h"

#include <array>
#include <cstdint>
#include <string>

#include "host/PcKeys.h"
#include "platform/PollUse.h"
#include "runtime/Colours.h"
#include "runtime/Console.h"
#include "runtime/ScreenText.h"
#include "sound/Sounds.h"

namespace gh {
namespace {

using namespace colour;

struct MenuItem {
  const char* text;
  float row;
};
// The order must match the index constants below: the selection picks both the item drawn white
// and the action Enter takes.
constexpr std::array<MenuItem, 3> kItems{
    {{"Start Game", 11}, {"Instructions", 12}, {"Exit Game", 13}}};
constexpr std::int32_t kStartGame = 0;
constexpr std::int32_t kInstructions = 1;
constexpr std::int32_t kExitGame = 2;

void DrawTitle(Console& console) {
  console.SetColor(kYellow);
  CenterText(console, 2, "Glimmerhunter Version 1.0");
}

// The items are drawn whole each time; only their colours change.
void DrawItems(Console& console, std::int32_t selection) {
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(kItems.size()); ++i) {
    console.SetColor(i == selection ? kWhite : kRed);
    CenterText(console, kItems[i].row, kItems[i].text);
  }
}

} // namespace

void InstructionsPage(Console& console, Sounds& sounds) {
  console.ClearScreen();
  console.SetScreenMode(Console::kMode640x480);
  PlaySound(sounds, sound::kInstructions);
  console.SetColor(kYellow);
  CenterText(console, 2, "Instructions");
  const std::array<std::pair<int, std::string>, 7> lines{{
      {4, "Move Right: \x1A"},
      {5, "Move Left: \x1B"},
      {6, "Move Up: \x18"},
      {7, "Move Down: \x19"},
      {8, "Exit Game: Escape"},
      {10, "Your goal is to pick up the objects and collect as many points"},
      {11, "as possible."},
  }};
  for (const auto& [row, text] : lines) {
    PrintAt(console, static_cast<float>(row), 1, kYellow, text);
  }
  WaitForAnyKey(console);
}

void MainMenu(Console& console, Sounds& sounds) {
  console.ClearScreen();
  console.SetScreenMode(Console::kMode640x480);
  std::int32_t selection = kStartGame;
  DrawTitle(console);
  DrawItems(console, selection);

  for (;;) {
    std::string menuKey = console.ReadKey(PollUse::KeyWait);
    // The ends do not wrap: Up at index 0 and Down at index 2 leave the selection alone, yet still
    // reach the key sound and redraw below.
    if (menuKey == key::kUp && selection != kStartGame) {
      selection -= 1;
    }
    if (menuKey == key::kDown && selection != kExitGame) {
      selection += 1;
    }
    if (menuKey == key::kEnter && selection == kExitGame) {
      PlaySound(sounds, sound::kExitGame);
      console.SleepSeconds(1);
      console.ClearScreen();
      // Control must not come back from this call, as nothing here leaves the loop.
      console.EndProgram();
    }
    if (menuKey == key::kEnter && selection == kInstructions) {
      InstructionsPage(console, sounds);
      // The page has replaced the menu on the screen, so the title is needed again as well as the
      // items. The selection stays on the instructions.
      console.ClearScreen();
      DrawTitle(console);
      DrawItems(console, selection);
      continue;
    }
    if (menuKey == key::kEnter && selection == kStartGame) {
      PlaySound(sounds, sound::kStartGame);
      return;
    }
    // No key was waiting, so poll again without a sound or a redraw.
    if (menuKey.empty()) {
      continue;
    }
    PlaySound(sounds, sound::kMenuKey);
    DrawItems(console, selection);
  }
}

} // namespace gh
