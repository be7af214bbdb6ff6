// A sound player on an emulated PC in a scratch folder, its port trace on for the tests.
// SPDX-License-Identifier: MIT
#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SoundTestFiles.h"
#include "host/headless/HeadlessHost.h"
#include "platform/Machine.h"
#include "platform/PortBus.h"
#include "runtime/FileChannels.h"
#include "sound/SoundPlayer.h"
#include "support/ScratchDirectory.h"

namespace gh::test {

// A sound player on an emulated PC in a temporary current directory, with the port trace
// on so that a test sees every access at the emulated bus.
struct SoundPlayerFixture {
  explicit SoundPlayerFixture(std::optional<std::string> blaster = std::nullopt)
      : host(HostWith(blaster)), machine(host, Options()), channels(machine.files()),
        player(channels, machine) {}

  struct BlasterHost : HeadlessHost {
    explicit BlasterHost(const std::optional<std::string>& blaster) {
      if (blaster) {
        SetEnvironment("BLASTER", *blaster);
      }
    }
  };
  static const std::optional<std::string>& HostWith(const std::optional<std::string>& blaster) {
    return blaster;
  }
  MachineOptions Options() const {
    MachineOptions options;
    options.pollRate = 0.0;
    options.portTracePath = (directory.path() / "ports.txt").string();
    return options;
  }

  // Plays a file as the game does: a fresh name and the count -1.
  void Play(const std::string& fileName) {
    std::string name = fileName;
    std::int16_t count = -1;
    player.PlayWav(name, count);
  }

  // The port accesses since the last call, one "out PPPP VV" / "in PPPP VV" a line.
  std::vector<std::string> TakeTrace() {
    machine.ports().FlushTrace();
    std::ifstream in(directory.path() / "ports.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(traceSeen),
                                   lines.end());
    traceSeen = lines.size();
    return fresh;
  }

  ScratchDirectory directory;
  BlasterHost host;
  Machine machine;
  FileChannels channels;
  SoundPlayer player;
  std::size_t traceSeen = 0;
};

} // namespace gh::test
