// The PC keyboard buffer: up to 15 keys in the order they were pressed.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "host/Host.h"
#include "host/PcKeys.h"

namespace gh {

// One entry of the keyboard buffer: a character, or character 0 with the scan code of a
// key that produces none.
struct KeyCode {
  std::uint8_t character = 0;
  std::uint8_t scanCode = 0;
  bool operator==(const KeyCode&) const = default;
};

// The PC keyboard buffer: up to 15 keys in the order they were pressed.
class Keyboard : public HostInput {
public:
  static constexpr std::size_t kCapacity = 15;

  void OnText(char32_t codePoint) override;
  void OnKey(std::uint8_t pcScanCode) override;
  void OnKeyCode(std::uint8_t character, std::uint8_t pcScanCode) override {
    Press({character, pcScanCode});
  }
  void OnBreak(bool ctrlC) override;
  void OnQuit() override { quitRequested_ = true; }

  // Puts a key into the buffer as the BIOS does: dropped when the buffer is full.
  // Every call counts as a key press, kept or not.
  void Press(KeyCode key);
  std::optional<KeyCode> Take();
  bool Empty() const { return buffer_.empty(); }
  void Flush() { buffer_.clear(); }

  // Key presses seen so far, for waits that end at a new press.
  std::uint64_t pressCount() const { return pressCount_; }
  // True once after Ctrl+C or Ctrl+Break.
  bool TakeBreak();
  bool quitRequested() const { return quitRequested_; }

private:
  std::deque<KeyCode> buffer_;
  std::uint64_t pressCount_ = 0;
  bool breakPending_ = false;
  bool quitRequested_ = false;
};

} // namespace gh
