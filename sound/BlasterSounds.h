// The game's sounds, played on the emulated Sound Blaster through the sound player.
// SPDX-License-Identifier: MIT
#pragma once

#include "sound/SoundPlayer.h"
#include "sound/Sounds.h"

namespace gh {

class FileChannels;
class Machine;

// The game's sounds, played on the emulated Sound Blaster.
class BlasterSounds : public Sounds {
public:
  BlasterSounds(FileChannels& channels, Machine& machine) : player_(channels, machine) {}
  void PlayWav(std::string& fileName, std::int16_t& count) override {
    player_.PlayWav(fileName, count);
  }

private:
  SoundPlayer player_;
};

} // namespace gh
