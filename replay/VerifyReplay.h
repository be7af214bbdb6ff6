// Verifying a replay: the one call that plays it again with the game's files and says whether
// it went as recorded, and what it came to. It needs nothing above this layer.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replay/GameFiles.h"
#include "replay/Replay.h"
#include "replay/ReplayComparison.h"

namespace gh {

// What the game was played with, as the replay carries it.
struct ReplaySettings {
  std::optional<std::string> speed;         // Speed.Dat's contents, none without one
  std::vector<EnvironmentRead> environment; // the variables the program read (BLASTER, ...)
};

struct VerifyOptions {
  // False leaves the frames unlooked at (for measuring what the checks cost).
  bool checkFrames = true;
};

struct ReplayVerification {
  enum class Outcome {
    Verified,   // played again exactly as recorded
    Differs,    // played again, and went otherwise: firstDifference says where
    Unplayable, // no replay, or not one of this game's files: failure says why
  };
  Outcome outcome = Outcome::Unplayable;
  std::string failure;
  std::string firstDifference;
  // Of the replayed run (the recorded one's are in comparison.recorded).
  std::int32_t score = 0;
  std::optional<std::string> nameTyped; // the name written with a best score
  ReplaySettings settings;
  double emulatedSeconds = 0.0; // the emulated PC's time the run took
  std::uint64_t lastFrameDigest = 0;
  // The whole comparison, as --verify prints it (DescribeComparison).
  ReplayComparison comparison;

  bool verified() const { return outcome == Outcome::Verified; }
};

// Plays the replay in bytes again as fast as it goes, in a scratch folder of its own, with
// the game's files found in folders (a folder of the supplied files is enough: {folder}).
// from names the bytes in a failure's reason (a file's path, say).
ReplayVerification VerifyReplay(std::string_view bytes, const ReplayFolders& folders,
                                const VerifyOptions& options = {},
                                const std::string& from = "replay");
// The same for a replay file.
ReplayVerification VerifyReplayFile(const std::filesystem::path& path, const ReplayFolders& folders,
                                    const VerifyOptions& options = {});

} // namespace gh
