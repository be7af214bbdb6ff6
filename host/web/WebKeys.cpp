// Browser key presses as the PC keyboard has them: text, Ctrl+C and Break, keys by position.
// SPDX-License-Identifier: MIT
#include "host/web/WebKeys.h"

#include <array>
#include <utility>

#include "host/PcKeys.h"

namespace gh {
namespace {

// Several names may share one scan code, as both Enter keys do, but each name stands once, since
// the search takes the first match. The size must keep step with the list: too small does not
// compile, too large leaves entries with an empty name and scan code 0.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 37> kCodes{{
    {"Escape", scan::kEscape},
    {"Backspace", scan::kBackspace},
    {"Tab", scan::kTab},
    {"Enter", scan::kEnter},
    {"NumpadEnter", scan::kEnter},
    {"F1", scan::kF1},
    {"F2", scan::kF2},
    {"F3", scan::kF3},
    {"F4", scan::kF4},
    {"F5", scan::kF5},
    {"F6", scan::kF6},
    {"F7", scan::kF7},
    {"F8", scan::kF8},
    {"F9", scan::kF9},
    {"F10", scan::kF10},
    {"F11", scan::kF11},
    {"F12", scan::kF12},
    {"Home", scan::kHome},
    {"ArrowUp", scan::kUp},
    {"PageUp", scan::kPageUp},
    {"ArrowLeft", scan::kLeft},
    {"ArrowRight", scan::kRight},
    {"End", scan::kEnd},
    {"ArrowDown", scan::kDown},
    {"PageDown", scan::kPageDown},
    {"Insert", scan::kInsert},
    {"Delete", scan::kDelete},
    // The keypad's digits and point reach here only without a character, NumLock off.
    {"Numpad7", scan::kHome},
    {"Numpad8", scan::kUp},
    {"Numpad9", scan::kPageUp},
    {"Numpad4", scan::kLeft},
    {"Numpad6", scan::kRight},
    {"Numpad1", scan::kEnd},
    {"Numpad2", scan::kDown},
    {"Numpad3", scan::kPageDown},
    {"Numpad0", scan::kInsert},
    {"NumpadDecimal", scan::kDelete},
}};

} // namespace

std::uint8_t PcScanCodeForWebCode(std::string_view code) {
  for (const auto& [name, scanCode] : kCodes) {
    if (name == code) {
      return scanCode;
    }
  }
  return 0;
}

WebKeyAction WebKeyActionFor(std::string_view key, std::string_view code, bool ctrl) {
  if (ctrl) {
    // The capital covers Ctrl+C with Shift or Caps Lock.
    if (key == "c" || key == "C") {
      return {WebKeyAction::Kind::CtrlC};
    }
    if (code == "Pause" || key == "Pause" || key == "Cancel") {
      return {WebKeyAction::Kind::CtrlBreak};
    }
    // Returning here keeps a combination such as Ctrl+F1 from reaching the table below as a plain
    // F1.
    return {};
  }
  // Text is tried before position, which is how NumLock takes effect: Numpad7 with key "7" becomes
  // the character 0x37, while with key "Home" it falls through to the table and becomes
  // scan::kHome. Control characters and 0x7F are not passed as text.
  const char32_t point = SingleCodePoint(key);
  if (point >= 0x20 && point != 0x7F) {
    return {WebKeyAction::Kind::Text, point};
  }
  if (const std::uint8_t scanCode = PcScanCodeForWebCode(code)) {
    return {WebKeyAction::Kind::Key, 0, scanCode};
  }
  return {};
}

} // namespace gh
