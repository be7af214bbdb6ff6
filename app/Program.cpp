#include "app/Program.h"

#include <filesystem>
#include <new>
#include <string>

#include "console/Console.h"
#include "console/FatalReport.h"
#include "game/Checkpoint.h"
#include "game/Game.h"
#include "game/GameFlow.h"
#include "persist/FileChannels.h"
#include "platform/Machine.h"
#include "platform/ProgramExit.h"
#include "sound/BlasterSounds.h"

namespace gh {
namespace {

// The game's report says only "File not found"; the player also learns which file and where
// it was looked for.
void NoteMissingFile(Machine& machine) {
  const DosFiles& files = machine.files();
  if (files.lastMissing().empty()) {
    return;
  }
  std::error_code error;
  std::string where = std::filesystem::current_path(error).string();
  if (!files.readFallback().empty()) {
    where += " (nor in " + files.readFallback() + ")";
  }
  machine.WriteStandardError("glimmerhunter: the game file " + files.lastMissing() +
                             " was not found in " + where + "\n");
}

} // namespace

int RunProgram(Machine& machine) {
  FileChannels channels(machine.files());
  Console console(machine);
  BlasterSounds sounds(channels, machine);
  Game game{console, channels, sounds};
  try {
    try {
      GameFlow(game);
    } catch (const RuntimeError& error) {
      if (error == ErrorCode::FileNotFound) {
        NoteMissingFile(machine);
      }
      ReportFatalError(console, error);
    } catch (const std::bad_alloc&) {
      ReportFatalError(console, OutOfMemoryError());
    }
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
  return 0;
}

} // namespace gh
