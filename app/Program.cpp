#include "app/Program.h"

#include <new>

#include "console/Console.h"
#include "console/ErrorPlaces.h"
#include "console/FatalReport.h"
#include "game/Game.h"
#include "game/GameFlow.h"
#include "persist/FileChannels.h"
#include "platform/Machine.h"
#include "platform/ProgramExit.h"
#include "sound/BlasterSounds.h"

namespace gh {

int RunProgram(Machine& machine) {
  FileChannels channels(machine.files());
  Console console(machine);
  BlasterSounds sounds(channels, machine);
  Game game{console, channels, sounds};
  try {
    try {
      GameFlow(game);
    } catch (const RuntimeError& error) {
      ReportFatalError(console, error);
    } catch (const std::bad_alloc&) {
      ReportFatalError(console, RuntimeError(ErrorCode::OutOfMemory, place::kGameOutOfMemory));
    }
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
  return 0;
}

} // namespace gh
