// SDL key presses as the PC keyboard has them: scan codes, control codes, Ctrl+C and Break.
// SPDX-License-Identifier: MIT
#include "host/sdl/KeyAction.h"

#include "host/PcKeys.h"

namespace gh {

// Maps an SDL key press to what the emulated keyboard receives. KeyActionFor tests the modifier
// combinations first and asks PcScanCodeFor last; PcLetterScanCode supplies the scan code that
// goes with a control code. Two views of a key are used: its symbol, which follows the layout, and
// its scancode, which is its position. Nothing is stored between calls, so the result depends on
// the key and its modifier bits alone.
std::optional<std::uint8_t> PcScanCodeFor(SDL_Scancode scancode, bool numLock) {
  switch (scancode) {
  case SDL_SCANCODE_ESCAPE: return scan::kEscape;
  case SDL_SCANCODE_BACKSPACE: return scan::kBackspace;
  case SDL_SCANCODE_TAB: return scan::kTab;
  case SDL_SCANCODE_RETURN:
  case SDL_SCANCODE_RETURN2:
  case SDL_SCANCODE_KP_ENTER: return scan::kEnter;
  case SDL_SCANCODE_F1: return scan::kF1;
  case SDL_SCANCODE_F2: return scan::kF2;
  case SDL_SCANCODE_F3: return scan::kF3;
  case SDL_SCANCODE_F4: return scan::kF4;
  case SDL_SCANCODE_F5: return scan::kF5;
  case SDL_SCANCODE_F6: return scan::kF6;
  case SDL_SCANCODE_F7: return scan::kF7;
  case SDL_SCANCODE_F8: return scan::kF8;
  case SDL_SCANCODE_F9: return scan::kF9;
  case SDL_SCANCODE_F10: return scan::kF10;
  case SDL_SCANCODE_F11: return scan::kF11;
  case SDL_SCANCODE_F12: return scan::kF12;
  case SDL_SCANCODE_HOME: return scan::kHome;
  case SDL_SCANCODE_UP: return scan::kUp;
  case SDL_SCANCODE_PAGEUP: return scan::kPageUp;
  case SDL_SCANCODE_LEFT: return scan::kLeft;
  case SDL_SCANCODE_RIGHT: return scan::kRight;
  case SDL_SCANCODE_END: return scan::kEnd;
  case SDL_SCANCODE_DOWN: return scan::kDown;
  case SDL_SCANCODE_PAGEDOWN: return scan::kPageDown;
  case SDL_SCANCODE_INSERT: return scan::kInsert;
  case SDL_SCANCODE_DELETE: return scan::kDelete;
  default: break;
  }
  if (numLock) {
    return std::nullopt; // the keypad types digits; they arrive as text
  }
  switch (scancode) {
  case SDL_SCANCODE_KP_7: return scan::kHome;
  case SDL_SCANCODE_KP_8: return scan::kUp;
  case SDL_SCANCODE_KP_9: return scan::kPageUp;
  case SDL_SCANCODE_KP_4: return scan::kLeft;
  case SDL_SCANCODE_KP_6: return scan::kRight;
  case SDL_SCANCODE_KP_1: return scan::kEnd;
  case SDL_SCANCODE_KP_2: return scan::kDown;
  case SDL_SCANCODE_KP_3: return scan::kPageDown;
  case SDL_SCANCODE_KP_0: return scan::kInsert;
  case SDL_SCANCODE_KP_PERIOD: return scan::kDelete;
  default: return std::nullopt;
  }
}

std::optional<std::uint8_t> PcLetterScanCode(SDL_Scancode scancode) {
  // SDL numbers A to Z without gaps, so the difference is an index from 0 to 25: Q gives 16.
  if (scancode < SDL_SCANCODE_A || scancode > SDL_SCANCODE_Z) {
    return std::nullopt;
  }
  return scan::kLetters[scancode - SDL_SCANCODE_A];
}

KeyAction KeyActionFor(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  // Has to precede the control-code case, which would otherwise turn Ctrl+C into a plain character
  // 3.
  if (ctrl && key.sym == SDLK_c) {
    return {KeyAction::Kind::CtrlC};
  }
  if (ctrl && (key.scancode == SDL_SCANCODE_PAUSE || key.scancode == SDL_SCANCODE_CANCEL)) {
    return {KeyAction::Kind::CtrlBreak};
  }
  // The letter is the layout's, the scan code the key's place, as on a PC with its layout
  // driver loaded.
  if (ctrl && !alt && key.sym >= SDLK_a && key.sym <= SDLK_z) {
    // 'a' becomes 1, so M gives 13 and Z gives 26.
    const auto control = static_cast<std::uint8_t>(key.sym - SDLK_a + 1);
    // On a French layout M sits outside the 26 letter positions, so it gets scan code 0 and still
    // the control code 13.
    return {KeyAction::Kind::KeyCode, PcLetterScanCode(key.scancode).value_or(0), control};
  }
  // Tested before PcScanCodeFor, which knows nothing of Shift and would report an ordinary Tab.
  if (shift && !ctrl && !alt && key.scancode == SDL_SCANCODE_TAB) {
    return {KeyAction::Kind::KeyCode, scan::kTab, 0};
  }
  if (auto code = PcScanCodeFor(key.scancode, (key.mod & KMOD_NUM) != 0)) {
    return {KeyAction::Kind::Key, *code};
  }
  // Kind::None, as for a letter typed without Ctrl, which PcScanCodeFor does not list.
  return {};
}

} // namespace gh
