#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/GameObserver.h"
#include "replay/Replay.h"

namespace gh {

class Host;
class OutputTracker;
class RecordingHost;

// The data files whose contents a replay carries, and the supplied files it knows by digest.
extern const std::vector<std::string> kReplayDataFiles;
extern const std::vector<std::string> kReplaySuppliedFiles;

// Where the program finds its files: its folder, and the installed files behind it (empty for
// none).
struct ReplayFolders {
  std::filesystem::path directory;
  std::filesystem::path supplied;
};

std::vector<ReplayFile> TakeStartFiles(const ReplayFolders& folders);
std::vector<ReplaySuppliedFile> DigestSuppliedFiles(const ReplayFolders& folders);
// Each file the run wrote, with its contents' digest as it is in directory now.
std::vector<WrittenFile> DigestWrittenFiles(const std::filesystem::path& directory,
                                            const OutputTracker& tracker);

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

// The local date and time with the offset from UTC, as a replay's header gives it
// ("2026-12-21 14:05:09 +0100"); its name has the date and time only.
std::string LocalDateTime();

// The replays kept in a folder: each finished game's under its date and score, the last
// kKeptReplays of them and the best score's as long as no other beats it.
constexpr int kKeptReplays = 20;
std::string ReplayFileName(const Replay& replay);
// Writes the replay into folder (made when missing), then removes the replays that are no
// longer kept. Returns false with the reason when the replay could not be written.
bool SaveIntoReplayFolder(const std::filesystem::path& folder, const Replay& replay,
                          std::string& failure);
// Writes a file whole or not at all: a new file beside it, renamed over it.
bool WriteReplayFile(const std::filesystem::path& path, const Replay& replay, std::string& failure);

// Reads a replay file (a regular file no longer than any replay); false with the reason.
bool ReadReplayFile(const std::filesystem::path& path, Replay& replay, std::string& failure);

// What a replayed run came to beside what its recording did.
struct ReplayComparison {
  ReplayResult recorded;
  ReplayResult replayed;
  std::string firstDifference;  // empty when there was none
  double replayedSeconds = 0.0; // the emulated PC's time the replayed run took
  bool stoppedByViewer = false; // stopped before its end (Escape, the window closed)
  bool agree() const { return firstDifference.empty() && recorded == replayed; }
};
// The two results side by side, a line each, as --verify prints them.
std::string DescribeComparison(const ReplayComparison& comparison);
// The comparison in one line, as the window says it at the end of --play: "Played as
// recorded", or where it went otherwise.
std::string ReplayVerdict(const ReplayComparison& comparison);

// How a replay is played, besides where.
struct ReplayOptions {
  // False leaves the frames unlooked at (for measuring what the checks cost).
  bool checkFrames = true;
  // Told each time the viewer turns fast-forward on (true) or off.
  std::function<void(bool fastForward)> fastForwardChanged;
  // Told how the run compared while its last frame is still the display's to show, before
  // the emulated PC that drew it goes.
  std::function<void(const ReplayComparison&)> ended;
};

// Plays a replay in a scratch folder of its own (the player's files stay untouched), on
// display when there is one (at the recorded pace, the game only) or as fast as it goes.
// Returns false with the reason when the replay cannot be played here (its game files differ
// from these, the scratch folder cannot be made).
bool RunReplay(const Replay& replay, const ReplayFolders& folders, Host* display,
               ReplayComparison& comparison, std::string& failure,
               const ReplayOptions& options = {});

} // namespace gh
