#include "GameFixture.h"

#include "platform/DosFiles.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"

namespace gh::test {

GameFixture::GameFixture() = default;
GameFixture::~GameFixture() = default;

void GameFixture::Start(std::unique_ptr<DosFiles> dos, double pollRate) {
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
