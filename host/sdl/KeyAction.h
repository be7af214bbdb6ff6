// What one SDL key press means to the emulated keyboard, and the PC scan codes of keys.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include <SDL.h>

namespace gh {

// The PC scan code (set 1) of a key that produces no text, taken by its position; none for
// keys that type a character or that the PC keyboard buffer never sees (Shift, Ctrl, ...).
// The keypad's digit and point keys count as cursor keys only while NumLock is off.
std::optional<std::uint8_t> PcScanCodeFor(SDL_Scancode scancode, bool numLock);

// The PC scan code of a letter key, by its position (A is 1Eh); none for other keys.
std::optional<std::uint8_t> PcLetterScanCode(SDL_Scancode scancode);

// What one key press means to the emulated keyboard.
struct KeyAction {
  enum class Kind { None, Key, KeyCode, CtrlC, CtrlBreak };
  Kind kind = Kind::None;
  std::uint8_t scanCode = 0;  // for Kind::Key and Kind::KeyCode
  std::uint8_t character = 0; // for Kind::KeyCode

  bool operator==(const KeyAction&) const = default;
};

// Ctrl+C (by the layout's C) and Ctrl+Break come first; then Ctrl with another letter, which
// gives the letter's control code (1-26) as a PC keyboard does, and Shift+Tab (code 0 with
// the Tab key's scan code); then the keys without text.
KeyAction KeyActionFor(const SDL_Keysym& key);

} // namespace gh
