// Playing a replay again: in a scratch folder of its own, on a display or as fast as it goes.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

#include "replay/GameFiles.h"
#include "replay/Replay.h"
#include "replay/ReplayComparison.h"

namespace gh {

class Host;
class ReplayWatch;

// How a replay is played, besides where.
struct ReplayOptions {
  // False leaves the frames unlooked at (for measuring what the checks cost).
  bool checkFrames = true;
  // Told each time the viewer turns fast-forward on (true) or off.
  std::function<void(bool fastForward)> fastForwardChanged;
  // Told how the run compared while its last frame is still the display's to show, before
  // the emulated PC that drew it goes.
  std::function<void(const ReplayComparison&)> ended;
  // Told the replayed game's pictures and sound, display or not (an exporter).
  ReplayWatch* watch = nullptr;
};

// Plays a replay in a scratch folder of its own (the player's files stay untouched), on
// display when there is one (at the recorded pace, the game only) or as fast as it goes.
// Returns false with the reason when the replay cannot be played here (its game files differ
// from these, the scratch folder cannot be made).
bool RunReplay(const Replay& replay, const ReplayFolders& folders, Host* display,
               ReplayComparison& comparison, std::string& failure,
               const ReplayOptions& options = {});

// The name in a best-score record ("1234,\"name\"" and its line end), none when the bytes
// are no such record.
std::optional<std::string> NameInScoreRecord(std::string_view record);

} // namespace gh
