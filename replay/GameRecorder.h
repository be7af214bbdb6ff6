// Recording the program's games: a replay of each game played, handed over at its end.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/GameObserver.h"
#include "replay/GameFiles.h"
#include "replay/Replay.h"

namespace gh {

class Host;
class OutputTracker;
class RecordingHost;

// Makes a replay of every game played: watches the game's start and end, and hands each
// finished game's replay to save.
class GameRecorder : public GameObserver {
public:
  using Save = std::function<void(const Replay&)>;

  // recordedOn names the host ("window", "browser", "headless").
  GameRecorder(RecordingHost& host, OutputTracker& tracker, ReplayFolders folders,
               std::string recordedOn, Save save);

  void GameStarted() override;
  void GameOver(std::int32_t score) override;
  void GameEnded() override;
  // A game still running when the program ends ends with it.
  void ProgramEnding(std::int32_t score, bool afterError) override;

private:
  Replay Make(const std::string& ending, std::int32_t score) const;

  RecordingHost& host_;
  OutputTracker& tracker_;
  ReplayFolders folders_;
  std::string recordedOn_;
  Save save_;
  std::string startedAt_;
  std::vector<ReplayFile> startFiles_;
  std::vector<ReplaySuppliedFile> supplied_;
  std::uint32_t games_ = 0;
  bool inGame_ = false;
  bool overSeen_ = false;
  std::int32_t overScore_ = 0;
};

// How the program is run with its games recorded.
struct RecordingOptions {
  // Where the program plays (the current directory) and where its installed files are; a
  // file the first lacks is read from the second.
  ReplayFolders folders;
  std::string recordedOn;
  // Variables whose values stay out of every replay (RecordingHost).
  std::set<std::string> privateVariables;
  // After the program's end, its last sound is played on to its end, for at most this long.
  double playOutSoundSeconds = 0.0;
};

// Runs the whole program on host with every game recorded and handed to save; returns the
// program's exit status.
int RunRecordedProgram(Host& host, const RecordingOptions& options, GameRecorder::Save save);

// The local date and time with the offset from UTC, as a replay's header gives it
// ("2026-12-21 14:05:09 +0100").
std::string LocalDateTime();

} // namespace gh
