// The best score that Score.Dat's stand-in kept, merged into Score.Dat at the next start.
// SPDX-License-Identifier: MIT
#pragma once

// The best score that a save kept in Score.Dat's stand-in (Score.Dat.pending, host/HeldFiles.h)
// while another program held Score.Dat: moved into Score.Dat at the next start when it is
// the better score, and the stand-in removed only once Score.Dat holds it safely.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/FileCalls.h"
#include "host/HeldFiles.h"

namespace gh {

struct PendingScore {
  enum class Outcome {
    None,     // no stand-in there
    Merged,   // Score.Dat took its better score, and the stand-in is gone
    Dropped,  // Score.Dat holds as good a score already, and the stand-in is gone
    StandsIn, // Score.Dat is held: the stand-in stays, and stands in for it in this run
    Kept,     // Score.Dat cannot be read or written: the stand-in stays for a later start
    Ignored,  // no best score of the game's (not a regular file, cut short, not its record)
  };
  Outcome outcome = Outcome::None;
  std::string message; // for standard error; empty for None
};

// Merges the stand-in of the best score's file scoreFile into it, then has held watch the
// file for the run, with the content it has now and its stand-in when that stands in. A
// stand-in that holds no best score as the game writes it is left as it is, never read
// further nor removed.
PendingScore MergePendingScore(const std::string& scoreFile, FileCalls& calls = HostFileCalls(),
                               HeldFiles& held = HostHeldFiles());

// The score of a record as the game writes the best score: the number, a comma, the name in
// quotes and CR LF, nothing before or after; none for any other bytes.
std::optional<std::int32_t> ScoreOfRecord(std::string_view bytes);

} // namespace gh
