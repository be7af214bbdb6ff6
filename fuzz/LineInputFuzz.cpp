// The line input's fuzz target: the value rule on the bytes, then the bytes typed as keys.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "host/headless/HeadlessHost.h"
#include "platform/Machine.h"
#include "platform/ProgramExit.h"
#include "runtime/Console.h"
#include "runtime/FileChannels.h"
#include "runtime/LineInput.h"

namespace gh::fuzz {
namespace {

// The keys that edit a line, by the PC scan code the host reports them with.
constexpr std::uint8_t kEditKeys[] = {
    0x4B /* left */,   0x4D /* right */,     0x47 /* home */,  0x4F /* end */,
    0x53 /* delete */, 0x0E /* backspace */, 0x1C /* enter */, 0x48 /* up */};

void CheckValueRule(std::string_view line) {
  std::string value;
  const bool taken = TakeInputValue(line, value);
  Require(line.find(value) != std::string_view::npos, "the value is a part of the line");
  if (taken && line.find('"') == std::string_view::npos) {
    Require(value.find(',') == std::string::npos, "an unquoted value stops before a comma");
    Require(value.empty() || (value.back() != ' ' && value.front() != ' ' && value.front() != '\t'),
            "an unquoted value has no blanks around it");
  }
}

} // namespace

int LineInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = AsText(data, size);
  CheckValueRule(text);

  // The bytes typed into the line input: 00h-07h are editing keys, 08h Ctrl+C, the rest
  // characters. A last line of "x" ends it should every line typed need typing again.
  HeadlessHost host;
  host.SetOneEventPerPump(true);
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < sizeof kEditKeys) {
      host.QueueKey(kEditKeys[byte]);
    } else if (byte == sizeof kEditKeys) {
      host.QueueBreak(true);
    } else {
      host.QueueCharacter(byte);
    }
  }
  host.QueueKey(0x1C);
  host.QueueText("x");
  host.QueueKey(0x1C);
  host.QueueQuit();
  Machine machine(host, MachineOptions{.pollRate = 0.0, .portTracePath = {}}); // unthrottled
  FileChannels channels(machine.files());
  Console console(machine, channels);
  console.SetScreenMode(Console::kMode640x480);
  console.Locate(1, 1);
  console.SetColor(14);
  try {
    const std::string value = gh::LineInput(console, "Enter Your Name: ");
    Require(value.size() <= 255, "a line holds at most 255 characters");
    Require(value.find('\r') == std::string::npos, "Enter ends the line, not the value");
  } catch (const ProgramExit&) {
    // Ctrl+C ends the program with *Break*.
  }
  return 0;
}

} // namespace gh::fuzz
