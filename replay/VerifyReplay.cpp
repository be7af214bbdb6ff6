// A replay read, played again with no display and its result gathered for whoever asked.
// SPDX-License-Identifier: MIT
#include "replay/VerifyReplay.h"

#include "replay/ReplayFile.h"
#include "replay/ReplayFolder.h"
#include "replay/ReplayRun.h"

namespace gh {
namespace {

// Reads a replay from memory or from a file, plays it through RunReplay and boils the comparison
// down to one result. The two public entries differ only in their reader: when reading fails,
// Unplayable carries the reader's reason, otherwise Verify does the run. A result starts out with
// the outcome Unplayable, which changes only after RunReplay has returned true, so an early return
// already says the right thing.
ReplayVerification Unplayable(std::string failure) {
  ReplayVerification verification;
  verification.failure = std::move(failure);
  return verification;
}

ReplayVerification Verify(const Replay& replay, const ReplayFolders& folders,
                          const VerifyOptions& options) {
  ReplayVerification verification;
  ReplayOptions play;
  play.checkFrames = options.checkFrames;
  // The run writes straight into the result's own comparison and failure, so returning early hands
  // over the reason with nothing to copy.
  if (!RunReplay(replay, folders, nullptr, verification.comparison, verification.failure, play)) {
    return verification;
  }
  const ReplayComparison& comparison = verification.comparison;
  verification.outcome = comparison.agree() ? ReplayVerification::Outcome::Verified
                                            : ReplayVerification::Outcome::Differs;
  verification.firstDifference = comparison.firstDifference;
  verification.score = comparison.replayed.score;
  verification.nameTyped = comparison.nameTyped;
  verification.emulatedSeconds = comparison.replayedSeconds;
  verification.lastFrameDigest = comparison.replayed.lastFrameDigest;
  // The name must match exactly, case included. Without such a file speed stays unset, which
  // differs from a file that is there but empty.
  for (const ReplayFile& file : replay.startFiles) {
    if (file.name == "Speed.Dat") {
      verification.settings.speed = file.contents;
    }
  }
  verification.settings.environment = replay.start.environment;
  return verification;
}

} // namespace

ReplayVerification VerifyReplay(std::string_view bytes, const ReplayFolders& folders,
                                const VerifyOptions& options, const std::string& from) {
  Replay replay;
  std::string failure;
  if (!ReadReplayBytes(bytes, from, replay, failure)) {
    return Unplayable(failure);
  }
  return Verify(replay, folders, options);
}

ReplayVerification VerifyReplayFile(const std::filesystem::path& path, const ReplayFolders& folders,
                                    const VerifyOptions& options) {
  Replay replay;
  std::string failure;
  if (!ReadReplayFile(path, replay, failure)) {
    return Unplayable(failure);
  }
  return Verify(replay, folders, options);
}

} // namespace gh
