// Re-plays a replay to every frame, port access and file write, and says what the run came to.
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

// Verifies with the game program's own --verify, in a process of its own per replay, on a
// game folder of the replay's speed (the supplied files and that Speed.Dat) under scratch.
class ProgramVerifier : public ReplayVerifier {
public:
  ProgramVerifier(std::filesystem::path program, std::filesystem::path gameFolder,
                  std::filesystem::path scratch, double timeoutSeconds);
  VerifiedRun Verify(const Replay& replay, std::string_view bytes) override;

private:
  std::filesystem::path FolderFor(const std::string& speedFile);

  std::filesystem::path program_, gameFolder_, scratch_;
  double timeoutSeconds_;
  std::mutex mutex_;
  unsigned next_ = 0;
};

} // namespace gh::server
