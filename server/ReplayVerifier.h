// Re-plays a replay to every frame, port access and file write, and says what the run came to.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "replay/Replay.h"

namespace gh::server {

struct VerifiedRun {
  bool verified = false;
  std::string firstDifference; // or why it could not be played, when not verified
  std::int32_t score = 0;
  std::optional<std::string> nameTyped; // where the game asked for a best score's name
  double emulatedSeconds = 0;
  std::uint64_t finalFrameDigest = 0;
};

// Must be safe to call from several threads at once.
class ReplayVerifier {
public:
  virtual ~ReplayVerifier() = default;
  virtual VerifiedRun Verify(const Replay& replay, std::string_view bytes) = 0;
};

// Verifies with the replay layer's own call (replay/VerifyReplay.h), in the calling thread, with
// the game's supplied files and the replay's own speed: a folder under scratch holds each
// speed's Speed.Dat, in front of the game's folder.
class LibraryVerifier : public ReplayVerifier {
public:
  LibraryVerifier(std::filesystem::path gameFolder, std::filesystem::path scratch);
  VerifiedRun Verify(const Replay& replay, std::string_view bytes) override;

private:
  std::filesystem::path FolderFor(const std::string& speedFile);

  std::filesystem::path gameFolder_, scratch_;
  std::mutex mutex_;
};

} // namespace gh::server
