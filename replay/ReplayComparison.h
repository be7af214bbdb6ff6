// What a replayed run came to beside what its recording did, and how that is said.
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "replay/Replay.h"

namespace gh {

class ReplayHost;

struct ReplayComparison {
  ReplayResult recorded;
  ReplayResult replayed;
  std::string firstDifference;  // empty when there was none
  double replayedSeconds = 0.0; // the emulated PC's time the replayed run took
  bool stoppedByViewer = false; // stopped before its end (Escape, the window closed)
  // The name the replayed game wrote with its best score, when it wrote one.
  std::optional<std::string> nameTyped;
  bool agree() const { return firstDifference.empty() && recorded == replayed; }
};

// The replayed run's result (none when it never came to one) beside the recorded one, and
// where they parted as the replaying host saw it.
void Compare(const ReplayResult& recorded, const std::optional<ReplayResult>& replayed,
             const ReplayHost& host, ReplayComparison& comparison);

// The two results side by side, a line each, as --verify prints them.
std::string DescribeComparison(const ReplayComparison& comparison);
// The comparison in one line, as the window says it at the end of --play: "Played as
// recorded", or where it went otherwise.
std::string ReplayVerdict(const ReplayComparison& comparison);

} // namespace gh
