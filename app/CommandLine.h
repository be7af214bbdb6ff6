// What the command line asks for, its reading, and the texts of --help and --version.
// SPDX-License-Identifier: MIT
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
  // --play, --verify, --export or --submit: the replay to watch, check, export or send
  // instead of playing (--play's and --verify's may be an http:// or https:// address, a
  // replay on a scoreboard).
  enum class ReplayAction { None, Play, Verify, Export, Submit };
  ReplayAction replayAction = ReplayAction::None;
  std::optional<std::string> replayFile;

  // --export: the file written (its extension says the format), and the export's options.
  std::optional<std::string> exportFile;
  std::optional<int> rate;                     // --rate: the sound's rate
  std::optional<int> scale;                    // --scale: whole multiples of 640 x 480
  std::optional<double> startAt, stopAt, last; // seconds of the game
  // --scoreboard: the scoreboard for this start, over the settings file's.
  std::optional<std::string> scoreboard;
};

// Reads the arguments that follow the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text of --help: how to call the program and every option.
std::string UsageText();
// The text of --version.
std::string VersionText();

} // namespace gh
