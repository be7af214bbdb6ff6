/*
 * Builds the console, file channels, sounds and game on one machine, runs the game flow to its end
 * and turns whatever stops it into an exit status. Runtime errors and exhausted memory are
 * reported on the console; a ProgramExit, thrown by the game or during a report, supplies the
 * status, which is otherwise 0.
 */
#include "app/Program.h"

#include <filesystem>
#include <new>
#include <string>

#include "game/ErrorTrap.h"
#include "game/Game.h"
#include "game/GameFlow.h"
#include "game/GameObserver.h"
#include "platform/DosFiles.h"
#include "platform/Machine.h"
#include "platform/ProgramExit.h"
#include "runtime/Console.h"
#include "runtime/FatalReport.h"
#include "runtime/FileChannels.h"
#include "runtime/RuntimeError.h"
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
  // With an error code, current_path gives an empty path on failure instead of throwing, so the
  // note is still written.
  std::error_code error;
  std::string where = std::filesystem::current_path(error).string();
  if (!files.readFallback().empty()) {
    where += " (nor in " + files.readFallback() + ")";
  }
  machine.WriteStandardError("glimmerhunter: the game file " + files.lastMissing() +
                             " was not found in " + where + "\n");
}

} // namespace

int RunProgram(Machine& machine, GameObserver* observer) {
  FileChannels channels(machine.files());
  Console console(machine, channels);
  BlasterSounds sounds(channels, machine);
  Game game{console, channels, sounds};
  game.observer = observer;
  int status = 0;
  bool afterError = false;
  // The blocks are nested because a handler does not catch what its sibling throws: a ProgramExit
  // raised while an error is being reported still reaches the outer catch.
  try {
    try {
      GameFlow(game);
    } catch (const RuntimeError& error) {
      afterError = true;
      if (error == ErrorCode::FileNotFound) {
        NoteMissingFile(machine);
      }
      ReportFatalError(console, error);
    } catch (const std::bad_alloc&) {
      afterError = true;
      ReportFatalError(console, OutOfMemoryError());
    }
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  if (observer) {
    observer->ProgramEnding(game.state.score, afterError);
  }
  return status;
}

} // namespace gh
