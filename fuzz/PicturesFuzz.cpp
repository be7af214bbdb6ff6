// The title picture's fuzz target: any bytes loaded, failing only as too short, file closed.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <string>

#include "frontend/TitleScreen.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"
#include "host/headless/HeadlessHost.h"
#include "platform/DosFiles.h"
#include "platform/Machine.h"
#include "runtime/Console.h"
#include "runtime/FileChannels.h"
#include "runtime/RuntimeError.h"

namespace gh::fuzz {

// Writes the input to a scratch file and loads it as a picture on a headless machine in the
// 320x200 mode. The load may return or raise a RuntimeError, and both ways go on to the same
// closing checks.
int Pictures(const std::uint8_t* data, std::size_t size) {
  static const std::string file = ScratchFile("Sprite00.Pic");
  WriteFile(file, AsText(data, size));
  HeadlessHost host;
  Machine machine(host, MachineOptions{.pollRate = 0.0, .portTracePath = {}}); // unthrottled
  // Built on the machine's own files, so the OpenCount check below sees what the load opened
  // through these channels.
  FileChannels channels(machine.files());
  Console console(machine, channels);
  console.SetScreenMode(Console::kMode320x200);
  try {
    LoadPicture(console, channels, file);
  } catch (const RuntimeError& error) {
    Require(error == ErrorCode::BadFileMode, "a picture fails only by being too short");
    Require(error.file() == file, "the error names the picture");
  }
  // After the try block, since a load that raised must leave no file open either.
  Require(machine.files().OpenCount() == 0, "the picture's file is closed either way");
  machine.Service();
  return 0;
}

} // namespace gh::fuzz
