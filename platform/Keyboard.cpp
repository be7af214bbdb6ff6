// The keyboard buffer's implementation: typed text, keys and breaks from the host, in order.
// SPDX-License-Identifier: MIT
#include "platform/Keyboard.h"

#include "platform/CodePage437.h"

namespace gh {

void Keyboard::OnText(char32_t codePoint) {
  if (auto code = UnicodeToCodePage437(codePoint)) {
    Press({*code, 0});
  }
}

void Keyboard::OnKey(std::uint8_t pcScanCode) {
  // Keys whose BIOS code is an ASCII control character.
  switch (pcScanCode) {
  case scan::kEscape: Press({bios::kEscape, pcScanCode}); return;
  case scan::kBackspace: Press({bios::kBackspace, pcScanCode}); return;
  case scan::kTab: Press({bios::kTab, pcScanCode}); return;
  case scan::kEnter: Press({bios::kEnter, pcScanCode}); return;
  default: Press({0, pcScanCode}); return;
  }
}

void Keyboard::OnBreak(bool ctrlC) {
  breakPending_ = true;
  // Ctrl+C is a character (code 3); Ctrl+Break leaves an empty entry in the BIOS buffer,
  // which nothing here needs, so only the flag records it.
  if (ctrlC) {
    Press({bios::kCtrlC, scan::kC});
  } else {
    ++pressCount_;
  }
}

void Keyboard::Press(KeyCode key) {
  ++pressCount_;
  if (buffer_.size() < kCapacity) {
    buffer_.push_back(key);
  }
}

std::optional<KeyCode> Keyboard::Take() {
  if (buffer_.empty()) {
    return std::nullopt;
  }
  KeyCode key = buffer_.front();
  buffer_.pop_front();
  return key;
}

bool Keyboard::TakeBreak() {
  bool pending = breakPending_;
  breakPending_ = false;
  return pending;
}

} // namespace gh
