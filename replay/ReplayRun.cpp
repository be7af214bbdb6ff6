// A replay played again in a scratch folder, watched to its recorded end and compared.
// SPDX-License-Identifier: MIT
#include "replay/ReplayRun.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#include "game/GameObserver.h"
#include "game/Program.h"
#include "host/Host.h"
#include "host/SafeFiles.h"
#include "platform/Machine.h"
#include "replay/OutputTracker.h"
#include "replay/PrintableText.h"
#include "replay/ReplayHost.h"
#include "replay/ScratchFolder.h"
#include "replay/WatchedDosFiles.h"

namespace gh {
namespace {

namespace fs = std::filesystem;

constexpr const char* kScoreFile = "Score.Dat";

std::uint64_t WritesOf(const OutputTracker& tracker, const std::string& name) {
  const auto found = tracker.fileWrites().find(name);
  return found == tracker.fileWrites().end() ? 0 : found->second;
}

// Watches the replayed run: shows the replayed game, ends the run where the recording
// ended and takes its result there, with the name its best score was written with.
class ReplayWatcher : public GameObserver {
public:
  ReplayWatcher(const Replay& replay, ReplayHost& host, OutputTracker& tracker, fs::path directory)
      : replay_(replay), host_(host), tracker_(tracker), directory_(std::move(directory)) {}

  void GameStarted() override {
    if (++games_ == replay_.game) {
      scoreWritesBefore_ = WritesOf(tracker_, kScoreFile);
      host_.BeginShowing();
    }
  }
  void GameOver(std::int32_t score) override {
    if (games_ == replay_.game) {
      overSeen_ = true;
      overScore_ = score;
    }
  }
  void GameEnded() override {
    if (games_ == replay_.game && !result_) {
      TakeResult(overScore_);
      host_.EndReplay();
    }
  }
  void ProgramEnding(std::int32_t score, bool) override {
    if (!result_) {
      TakeResult(overSeen_ ? overScore_ : score);
    }
  }
  const std::optional<ReplayResult>& result() const { return result_; }
  const std::optional<std::string>& nameTyped() const { return nameTyped_; }

private:
  void TakeResult(std::int32_t score) {
    result_ = ResultNow(tracker_, directory_, score);
    std::string record, failure;
    if (games_ == replay_.game && WritesOf(tracker_, kScoreFile) > scoreWritesBefore_ &&
        ReadRegularFile(directory_ / kScoreFile, kLargestDataFile, record, failure)) {
      nameTyped_ = NameInScoreRecord(record);
    }
  }

  const Replay& replay_;
  ReplayHost& host_;
  OutputTracker& tracker_;
  fs::path directory_;
  std::uint32_t games_ = 0;
  bool overSeen_ = false;
  std::int32_t overScore_ = 0;
  std::uint64_t scoreWritesBefore_ = 0;
  std::optional<ReplayResult> result_;
  std::optional<std::string> nameTyped_;
};

bool WriteWhole(const fs::path& path, std::string_view bytes, std::string& failure) {
  ScratchFileCalls calls;
  FileFailure why;
  if (!WriteFileSafely(path.string(), bytes, why, {}, calls)) {
    failure = why.message;
    return false;
  }
  return true;
}

// The replay's game files are these: the same supplied files and the same speed.
bool SameGameFiles(const Replay& replay, const ReplayFolders& folders, std::string& failure) {
  const std::vector<ReplaySuppliedFile> here = DigestSuppliedFiles(folders);
  for (const ReplaySuppliedFile& recorded : replay.suppliedFiles) {
    auto same = std::find_if(here.begin(), here.end(), [&](const ReplaySuppliedFile& file) {
      return file.name == recorded.name;
    });
    if (recorded.digest && (same == here.end() || !same->digest)) {
      failure = "no " + PrintableText(recorded.name) + " was found to replay with (looked in " +
                folders.directory.string() +
                (folders.supplied.empty() ? "" : " and " + folders.supplied.string()) + ")";
      return false;
    }
    if (same == here.end() || same->digest != recorded.digest) {
      failure = "the replay was recorded with another " + PrintableText(recorded.name) +
                " than this game's";
      return false;
    }
  }
  // The speed is the game's own, supplied with it: a replay of another speed is another game.
  for (const ReplayFile& file : replay.startFiles) {
    if (file.name == "Speed.Dat" && file.contents != GameFileContents(folders, "Speed.Dat")) {
      failure = "the replay was recorded with another Speed.Dat than this game's";
      return false;
    }
  }
  return true;
}

// The scratch folder as the recording's game folder was: its data files as they were at the
// start, and the supplied files.
bool FillScratchFolder(const Replay& replay, const ReplayFolders& folders, const fs::path& scratch,
                       std::string& failure) {
  for (const ReplayFile& file : replay.startFiles) {
    if (file.name.find('/') != std::string::npos || file.name.empty() || file.name[0] == '.' ||
        std::find(kReplayDataFiles.begin(), kReplayDataFiles.end(), file.name) ==
            kReplayDataFiles.end()) {
      failure = "the replay carries a file named '" + PrintableText(file.name) +
                "', which is no game file";
      return false;
    }
    if (file.contents && !WriteWhole(scratch / file.name, *file.contents, failure)) {
      return false;
    }
  }
  for (const std::string& name : kReplaySuppliedFiles) {
    // A second name of the game's own file where the file system allows it (the game only
    // ever reads these: it writes none of them, and a replay carries none), which makes no
    // new file; a copy elsewhere, read and written whole rather than with fs::copy_file,
    // which on the web build brings in the whole of the C++ streams and locales.
    const std::optional<fs::path> path = LocateGameFile(folders, name);
    if (!path) {
      continue;
    }
    std::error_code notLinked;
    fs::create_hard_link(*path, scratch / name, notLinked);
    std::string contents, why;
    if (notLinked && (!ReadRegularFile(*path, kLargestDataFile, contents, why) ||
                      !WriteWhole(scratch / name, contents, why))) {
      failure = "cannot copy " + path->string() + " to replay with: " + why;
      return false;
    }
  }
  return true;
}

} // namespace

std::optional<std::string> NameInScoreRecord(std::string_view record) {
  const std::size_t open = record.find(",\"");
  if (open == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t close = record.find('"', open + 2);
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(record.substr(open + 2, close - open - 2));
}

bool RunReplay(const Replay& replay, const ReplayFolders& folders, Host* display,
               ReplayComparison& comparison, std::string& failure, const ReplayOptions& options) {
  if (!SameGameFiles(replay, folders, failure)) {
    return false;
  }
  ScratchFolder scratch;
  if (!scratch.Make(failure) || !FillScratchFolder(replay, folders, scratch.path(), failure)) {
    return false;
  }
  std::error_code error;
  const fs::path before = fs::current_path(error);
  fs::current_path(scratch.path(), error);
  if (error) {
    failure = "cannot replay in " + scratch.path().string() + ": " + error.message();
    return false;
  }

  OutputTracker tracker;
  ReplayHost host(replay, tracker, display);
  host.CheckFrames(options.checkFrames);
  host.Watch(options.watch);
  if (options.fastForwardChanged) {
    host.OnFastForward(options.fastForwardChanged);
  }
  ScratchFileCalls scratchCalls;
  WatchedDosFiles files(tracker);
  files.KeepOffTheDisk(scratchCalls);
  {
    MachineOptions machineOptions = MachineOptions::FromEnvironment(host);
    machineOptions.portTracePath.clear(); // a replay writes no file outside its own folder
    // Sound is mixed only where it is heard or exported: a verification compares none.
    machineOptions.mixSound = display != nullptr || options.watch != nullptr;
    Machine machine(host, machineOptions, files);
    host.Attach(machine);
    machine.ports().Watch(&tracker);
    ReplayWatcher watcher(replay, host, tracker, scratch.path());
    RunProgram(machine, &watcher);
    machine.ports().Watch(nullptr);
    comparison.replayedSeconds = host.clockSeconds();
    Compare(replay.result, watcher.result(), host, comparison);
    comparison.nameTyped = watcher.nameTyped();
    if (options.ended) {
      options.ended(comparison); // the machine's last frame is still there to be shown
    }
  }
  fs::current_path(before, error);
  return true;
}

} // namespace gh
