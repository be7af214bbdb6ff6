// The game tests' fixture: the whole game flow on a machine of the test's own, and its keys.
// SPDX-License-Identifier: MIT
#include "GameFixture.h"

#include "game/GameFlow.h"
#include "platform/DosFiles.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "platform/ProgramExit.h"
#include "runtime/FatalReport.h"
#include "runtime/RuntimeError.h"

namespace gh::test {

int PlayGameFlow(Machine& machine) {
  FileChannels channels(machine.files());
  Console console(machine, channels);
  BlasterSounds sounds(channels, machine);
  Game game{console, channels, sounds};
  // Two levels are needed because the fatal report itself ends in a ProgramExit, which a handler
  // beside the inner one would not catch.
  try {
    try {
      GameFlow(game);
    } catch (const RuntimeError& error) {
      ReportFatalError(console, error);
    }
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
  ADD_FAILURE() << "the game flow returned without ending the program";
  return -1;
}

// Defined here and not in the header, where Machine is only declared: destroying its unique_ptr
// needs the complete type.
GameFixture::GameFixture() = default;
GameFixture::~GameFixture() = default;

void GameFixture::Start(std::unique_ptr<DosFiles> dos, double pollRate) {
  // The old parts go from the top down, and the machine goes before dos_ is replaced, since it
  // stands on the old file services.
  game.reset();
  sounds.reset();
  console.reset();
  channels.reset();
  machine.reset();
  dos_ = std::move(dos);
  MachineOptions options;
  options.pollRate = pollRate;
  // The channels stand on the machine's own files, as in the program.
  machine = std::make_unique<Machine>(host, options, *dos_);
  channels = std::make_unique<FileChannels>(machine->files());
  console = std::make_unique<Console>(*machine, *channels);
  sounds = std::make_unique<RecordingSounds>(*channels, *machine);
  game = std::make_unique<Game>(Game{*console, *channels, *sounds});
}

void GameFixture::Press(std::uint8_t character, std::uint8_t scanCode) {
  machine->keyboard().Press({character, scanCode});
}

} // namespace gh::test
