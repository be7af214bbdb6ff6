// The game tests' fixture: a game on the headless machine, recorded sounds and faulty files.
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "game/Game.h"
#include "game/GameState.h"
#include "host/PcKeys.h"
#include "host/headless/HeadlessHost.h"
#include "platform/DosFiles.h"
#include "platform/ProgramExit.h"
#include "runtime/Console.h"
#include "runtime/FileChannels.h"
#include "sound/BlasterSounds.h"
#include "sound/Sounds.h"
#include "support/FaultyDosFiles.h"
#include "support/ScratchDirectory.h"

namespace gh {

class Machine;

// A failing comparison of two game states shows every member.
inline void PrintTo(const GameState& s, std::ostream* out) {
  *out << "{speed " << s.speed << ", tick " << s.tick << ", clearTick " << s.clearTick << ", score "
       << s.score << ", player " << s.playerCol << "," << s.playerRow << ", object " << s.objectCol
       << "," << s.objectRow << ", glyphs " << ::testing::PrintToString(s.playerGlyph) << " "
       << ::testing::PrintToString(s.objectGlyph) << ", lastKey "
       << ::testing::PrintToString(s.lastKey) << ", direction \"" << s.direction << "\", random "
       << s.randomCol << "," << s.randomRow << ", slot " << s.slot << ", best " << s.bestScore
       << " " << ::testing::PrintToString(s.bestName) << "}";
}

} // namespace gh

namespace gh::test {

// Plays every sound on the real emulated card and remembers which files were asked for.
class RecordingSounds : public Sounds {
public:
  RecordingSounds(FileChannels& channels, Machine& machine) : real_(channels, machine) {}
  void PlayWav(std::string& fileName, std::int16_t& count) override {
    played.push_back(fileName);
    if (onPlay) {
      onPlay(fileName);
    }
    real_.PlayWav(fileName, count);
  }
  std::vector<std::string> played;
  // Called before each sound starts, to look at the screen at that moment.
  std::function<void(const std::string&)> onPlay;

private:
  BlasterSounds real_;
};

// DOS files on which one file cannot be opened for writing, as a read-only file.
inline std::unique_ptr<FaultyDosFiles> ReadOnlyFile(const std::string& name) {
  auto dos = std::make_unique<FaultyDosFiles>();
  dos->fileFaults.push_back({name,
                             {DosCall::Create, DosCall::OpenWrite, DosCall::CheckWriteAccess},
                             DosError::AccessDenied,
                             std::nullopt});
  return dos;
}

// DOS files on which opening one file fails a number of times, for reading or writing.
enum class FlakyOpen { Read, Write };
inline std::unique_ptr<FaultyDosFiles> FlakyFile(const std::string& name, FlakyOpen which,
                                                 int failures) {
  auto dos = std::make_unique<FaultyDosFiles>();
  const std::vector<DosCall> calls =
      which == FlakyOpen::Read ? std::vector<DosCall>{DosCall::OpenRead}
                               : std::vector<DosCall>{DosCall::Create, DosCall::OpenWrite};
  dos->fileFaults.push_back({name, calls, DosError::IoError, failures});
  return dos;
}

// The whole game flow on a machine of the test's own, wired as the program wires it, to its
// end: the title, the menu and the games, an error nothing caught ending in the fatal
// report. Returns the exit status.
int PlayGameFlow(Machine& machine);

// A game on the headless machine, in a fresh copy of the game folder.
class GameFixture : public ::testing::Test {
protected:
  GameFixture();
  ~GameFixture() override;
  void SetUp() override {
    CopyGameFolder(directory_.path());
    Start(std::make_unique<DosFiles>());
  }

  // Builds the game again over other DOS file services (for a failing disk), which the
  // machine then owns as its own files, unthrottled unless a poll rate is given.
  void Start(std::unique_ptr<DosFiles> dos, double pollRate = 0.0);

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Presses a key straight into the keyboard buffer.
  void Press(std::uint8_t character, std::uint8_t scanCode = 0);
  void PressArrow(std::uint8_t scanCode) { Press(0, scanCode); }
  void Type(const std::string& text) {
    for (char c : text) {
      Press(static_cast<std::uint8_t>(c));
    }
  }

  // Types text through the host one key at a time, as a person does, so that more keys
  // than the keyboard buffer holds can be scripted. CR is Enter, BS is Backspace.
  void Script(const std::string& text) {
    host.SetOneEventPerPump(true);
    for (char c : text) {
      if (c == '\r') {
        host.QueueKey(scan::kEnter);
      } else if (c == '\b') {
        host.QueueKey(scan::kBackspace);
      } else {
        host.QueueCharacter(static_cast<unsigned char>(c));
      }
    }
  }

  // Declared first so that it outlives the machine that stands on it.
  std::unique_ptr<DosFiles> dos_;
  HeadlessHost host;
  std::unique_ptr<Machine> machine;
  std::unique_ptr<FileChannels> channels;
  std::unique_ptr<Console> console;
  std::unique_ptr<RecordingSounds> sounds;
  std::unique_ptr<Game> game;

private:
  ScratchDirectory directory_;
};

} // namespace gh::test
