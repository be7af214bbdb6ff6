#pragma once

#include <cstdint>
#include <optional>

#include <SDL.h>

namespace gh {

// The PC scan code (set 1) of a key that produces no text, taken by its position; none for
// keys that type a character or that the PC keyboard buffer never sees (Shift, Ctrl, ...).
// The keypad's digit and point keys count as cursor keys only while NumLock is off.
std::optional<std::uint8_t> PcScanCodeFor(SDL_Scancode scancode, bool numLock);

// What one key press means to the emulated keyboard.
struct KeyAction {
  enum class Kind { None, Key, CtrlC, CtrlBreak };
  Kind kind = Kind::None;
  std::uint8_t scanCode = 0; // for Kind::Key

  bool operator==(const KeyAction&) const = default;
};

// Ctrl+C (by the layout's C) and Ctrl+Break come first; then the keys without text.
KeyAction KeyActionFor(const SDL_Keysym& key);

} // namespace gh
