// A running game for the benchmarks: the headless machine, unthrottled, in a scratch folder.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "game/Game.h"
#include "host/headless/HeadlessHost.h"
#include "platform/Machine.h"
#include "runtime/Console.h"
#include "runtime/FileChannels.h"
#include "sound/BlasterSounds.h"

namespace gh {

// A running game on the headless machine, unthrottled, in a scratch game folder.
struct RunningGame {
  explicit RunningGame(std::int32_t speed)
      : machine(host, MachineOptions{0.0, ""}), channels(machine.files()),
        console(machine, channels), sounds(channels, machine), game{console, channels, sounds} {
    console.SetScreenMode(Console::kMode640x480);
    GameState& s = game.state;
    s.speed = speed;
    // The loop benchmark compares playerCol with this 20 to detect movement, so change both
    // together.
    s.playerCol = 20;
    s.playerRow = 14;
    s.objectCol = 2;
    s.objectRow = 27;
    s.playerGlyph = "\x02";
    s.objectGlyph = "\x04";
    s.direction = "R";
  }
  // Members are constructed in declaration order, each from earlier ones, so keep this order.
  HeadlessHost host;
  Machine machine;
  FileChannels channels;
  Console console;
  BlasterSounds sounds;
  Game game;
};

} // namespace gh
