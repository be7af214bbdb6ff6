// The whole program on a machine: the game, and the fatal report of an error at its top.
// SPDX-License-Identifier: MIT
#include "game/Program.h"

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

// The folder the program plays in, and the one its supplied files are read from when the
// first lacks one, as the player should read them.
std::string FolderOf(const DosFiles& files, const std::string& name) {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (!files.readFallback().empty() && !std::filesystem::exists(current / name, error) &&
      std::filesystem::exists(std::filesystem::path(files.readFallback()) / name, error)) {
    return files.readFallback();
  }
  return current.string();
}

// What the player learns besides the game's report, which names no file: for "File not
// found" which file and where it was looked for (also on standard error), for another error
// on a file that file and its folder. Empty when the report is about no file.
std::string NoteFor(Machine& machine, const RuntimeError& error) {
  const DosFiles& files = machine.files();
  if (error == ErrorCode::FileNotFound && !files.lastMissing().empty()) {
    std::error_code ignored;
    std::string where = std::filesystem::current_path(ignored).string();
    if (!files.readFallback().empty()) {
      where += " (nor in " + files.readFallback() + ")";
    }
    std::string note = "the game file " + files.lastMissing() + " was not found in " + where;
    machine.WriteStandardError("glimmerhunter: " + note + "\n");
    return note;
  }
  if (!error.file().empty()) {
    return "about the game file " + error.file() + " in " + FolderOf(files, error.file());
  }
  return {};
}

// The fatal report as the game gives it, with the program's note beside the screen.
[[noreturn]] void ReportWithNote(Console& console, const RuntimeError& error) {
  if (const std::string note = NoteFor(console.machine(), error); !note.empty()) {
    console.machine().ShowNote(note);
  }
  ReportFatalError(console, error);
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
  try {
    try {
      GameFlow(game);
    } catch (const RuntimeError& error) {
      afterError = true;
      ReportWithNote(console, error);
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
