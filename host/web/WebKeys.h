// What one browser key press means to the emulated keyboard, by its key and its code.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "host/Utf8.h"

namespace gh {

// What one browser key press means to the emulated keyboard.
struct WebKeyAction {
  enum class Kind { None, Text, Key, CtrlC, CtrlBreak };
  Kind kind = Kind::None;
  char32_t codePoint = 0;    // for Kind::Text
  std::uint8_t scanCode = 0; // for Kind::Key

  bool operator==(const WebKeyAction&) const = default;
};

// The PC scan code (set 1) of a key without a character, by KeyboardEvent.code (the key's
// position); 0 for keys that the PC keyboard buffer never sees.
std::uint8_t PcScanCodeForWebCode(std::string_view code);

// A keydown as the browser reports it: KeyboardEvent.key (UTF-8), KeyboardEvent.code and
// whether Ctrl was held. Ctrl+C (by the layout's C) and Ctrl+Break come first; a key that
// types one character is text, whatever the layout; any other key goes by its position.
// Ctrl with any other key is the browser's, not the game's.
WebKeyAction WebKeyActionFor(std::string_view key, std::string_view code, bool ctrl);

} // namespace gh
