// The sound files' and BLASTER values' fuzz targets, played on the emulated Sound Blaster.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "host/headless/HeadlessHost.h"
#include "platform/DosFiles.h"
#include "platform/Machine.h"
#include "platform/SoundBlaster.h"
#include "runtime/FileChannels.h"
#include "runtime/RuntimeError.h"
#include "sound/BlasterSettings.h"
#include "sound/SoundPlayer.h"

namespace gh::fuzz {
namespace {

// Plays the file, again while the first may still sound as the game does, and gives the card
// time to play it out; every failure must be a run-time error of the player's.
void PlayOnMachine(HeadlessHost& host, const std::string& file, int plays) {
  MachineOptions options;
  options.pollRate = 0.0;
  Machine machine(host, options);
  DosFiles dos;
  FileChannels channels(dos);
  SoundPlayer player(channels, machine);
  for (int play = 0; play < plays; ++play) {
    std::string name = file;
    std::int16_t count = -1;
    try {
      player.PlayWav(name, count);
      Require(dos.OpenCount() == 0, "a sound that played leaves no file open");
    } catch (const RuntimeError& error) {
      Require(error.IsOrdinary(), "the player raises only ordinary run-time errors");
      Require(error.file() == file, "the error names the sound file");
      channels.CloseAll();
    }
    for (int i = 0; i < 10; ++i) {
      machine.IdleBriefly();
    }
  }
}

} // namespace

int SoundFiles(const std::uint8_t* data, std::size_t size) {
  static const std::string file = ScratchFile("Sound00.Snd");
  WriteFile(file, AsText(data, size));
  HeadlessHost host;
  PlayOnMachine(host, file, 2);
  return 0;
}

int BlasterSettings(const std::uint8_t* data, std::size_t size) {
  const std::string value(AsText(data, size));
  bool usable = false;
  try {
    const gh::BlasterSettings settings = ParseBlasterSettings(value);
    usable = settings.basePort > 0 && settings.dmaChannel <= 3;
    Require(settings.basePort >= -2 && settings.basePort <= 0xFFF, "the game reads 3 hex digits");
    const bool channelRead = settings.basePort > 0 || settings.basePort == -2;
    Require(channelRead || settings.dmaChannel == 0, "no channel is read without a port");
    Require((settings.basePort == -2) == (settings.dmaChannel < 0 || settings.dmaChannel > 7),
            "a channel outside 0-7, and only that, marks the port");
  } catch (const RuntimeError& error) {
    Require(error == ErrorCode::Overflow, "the game's reader fails only with Overflow");
  }
  const SoundBlasterLocation card = SoundBlasterLocation::FromBlaster(value);
  Require(card.basePort >= 0x100 && card.basePort <= 0xFFF0, "the card sits at a real port");
  Require(card.dmaChannel >= 0 && card.dmaChannel <= 3, "the card uses an 8-bit DMA channel");
  Require(card.irq >= 2 && card.irq <= 7, "the card uses an interrupt of the first controller");

  // A short sound on a machine whose card and game read the value each their own way. Only
  // where the game finds a card to play on: otherwise it touches no port.
  static const std::string sound = [] {
    const std::string path = ScratchFile("Sound01.Snd");
    std::string wave("RIFF\x44\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x11\x2B\0\0\x11\x2B\0\0"
                     "\x01\0\x08\0data\x20\0\0\0",
                     44);
    for (int i = 0; i < 32; ++i) {
      wave += static_cast<char>(i % 2 == 0 ? 0x20 : 0xE0);
    }
    WriteFile(path, wave);
    return path;
  }();
  if (usable) {
    HeadlessHost host;
    host.SetEnvironment("BLASTER", value);
    PlayOnMachine(host, sound, 1);
  }
  return 0;
}

} // namespace gh::fuzz
