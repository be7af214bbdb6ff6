#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/Settings.h"

namespace gh {

// What the command line asks for. The settings it gives hold for this start only; those it
// leaves out come from the settings file.
struct CommandLine {
  enum class Action { Play, ShowHelp, ShowVersion, Refuse };

  Action action = Action::Play;
  // Action::Refuse: the one-line reason (an unknown option, a bad or missing value).
  std::string error;

  std::optional<bool> fullscreen;
  std::optional<Scaling> scaling;
  std::optional<int> volume;
  std::optional<bool> pauseWhenInactive;
  std::optional<std::string> gameDirectory;

  // --record: where the replay of each game goes, beside the game folder's replays.
  std::optional<std::string> recordFile;
  // --play or --verify: the replay to watch or check instead of playing.
  enum class ReplayAction { None, Play, Verify };
  ReplayAction replayAction = ReplayAction::None;
  std::optional<std::string> replayFile;
};

// Reads the arguments that follow the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text of --help: how to call the program and every option.
std::string UsageText();
// The text of --version.
std::string VersionText();

} // namespace gh
