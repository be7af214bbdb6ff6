// A host input that records what a host reports, in order.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Host.h"

namespace gh::test {

// Records what a host reports, in order.
struct RecordingInput : HostInput {
  std::vector<std::string> calls;
  // Writes the code point's decimal number, not the character: U'A' is recorded as "text 65".
  void OnText(char32_t point) override { calls.push_back("text " + std::to_string(point)); }
  void OnKey(std::uint8_t code) override { calls.push_back("key " + std::to_string(code)); }
  void OnKeyCode(std::uint8_t character, std::uint8_t code) override {
    calls.push_back("code " + std::to_string(character) + " " + std::to_string(code));
  }
  void OnBreak(bool ctrlC) override { calls.push_back(ctrlC ? "ctrl-c" : "ctrl-break"); }
  void OnQuit() override { calls.push_back("quit"); }
};

} // namespace gh::test
