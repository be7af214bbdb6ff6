#include "app/Replays.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <system_error>

#include "app/FileAccess.h"
#include "app/Program.h"
#include "host/FileCalls.h"
#include "host/HeldFiles.h"
#include "host/Host.h"
#include "host/SafeFiles.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "replay/Digest.h"
#include "replay/OutputTracker.h"
#include "replay/RecordingHost.h"
#include "replay/ReplayFile.h"
#include "replay/ReplayHost.h"
#include "replay/WatchedDosFiles.h"

#ifndef GH_VERSION
#define GH_VERSION "unknown"
#endif

namespace gh {

// These names decide what a new replay carries and also what RunReplay accepts: a start file whose
// name is not in this list is refused, so taking a name out makes replays that carry it
// unplayable.
const std::vector<std::string> kReplayDataFiles = {"Speed.Dat", "Score.Dat", "Tmp.Dat"};
const std::vector<std::string> kReplaySuppliedFiles = {"Sprite00.Pic", "Sound00.Snd", "Sound01.Snd",
                                                       "Sound02.Snd",  "Sound03.Snd", "Sound04.Snd",
                                                       "Sound05.Snd"};

namespace {

namespace fs = std::filesystem;

constexpr const char* kReplayExtension = ".ghreplay";
// A data file larger than this is not carried (the game's own are a line each).
constexpr std::size_t kLargestDataFile = 1u << 20;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

// Reads a regular file whole, never waiting on a pipe or a device; false with the reason.
bool ReadRegularFile(const fs::path& path, std::size_t limit, std::string& contents,
                     std::string& failure) {
  // The best score as the game has it: from its stand-in while that stands in for it, or
  // while another program holds it (host/HeldFiles.h).
  FileReading reading = HostHeldFiles().Read(path.string(), limit);
  switch (reading.outcome) {
  case FileReading::Outcome::Read: contents = std::move(reading.bytes); return true;
  case FileReading::Outcome::Missing:
    failure = "cannot read " + path.string() + ": " + ErrnoText(ENOENT);
    return false;
  case FileReading::Outcome::Refused: failure = reading.failure.message; return false;
  }
  return false;
}

// Where the game finds a file: its folder first, then the installed files.
std::optional<fs::path> Locate(const ReplayFolders& folders, const std::string& name) {
  std::error_code error;
  for (const fs::path& folder : {folders.directory, folders.supplied}) {
    // The error-code form answers false for a folder that cannot be looked into, so the search
    // goes on to the next one instead of throwing.
    if (!folder.empty() && fs::is_regular_file(folder / name, error)) {
      return folder / name;
    }
  }
  return std::nullopt;
}

// A file that is missing, unreadable or over the limit gives no value, which differs from an empty
// file's empty string.
std::optional<std::string> ContentsOf(const ReplayFolders& folders, const std::string& name) {
  std::string contents, failure;
  if (auto path = Locate(folders, name);
      path && ReadRegularFile(*path, kLargestDataFile, contents, failure)) {
    return contents;
  }
  return std::nullopt;
}

// A data file as a replay carries it, as the game finds it. One in the player's folder is
// carried only where it is the player's own: never through a link at Tmp.Dat (the game
// refuses one) or another user's link, and only a file the player may write (another's file
// put there with a hard link is not), since a replay goes wherever its player sends it.
std::optional<std::string> StartFileContents(const ReplayFolders& folders,
                                             const std::string& name) {
  FileCalls& calls = HostFileCalls();
  if (!folders.directory.empty()) {
    const std::string path = (folders.directory / name).string();
    FileInfo info;
    const int found = calls.InfoOfName(path, info);
    if (found == 0 && info.kind == FileKind::Link && name == "Tmp.Dat") {
      return std::nullopt;
    }
    std::string real;
    if (found == 0 && FollowLinks(path, real, calls) != 0) {
      return std::nullopt;
    }
    if (found == 0 && calls.InfoOfName(real, info) == 0 && info.kind == FileKind::Regular) {
      // One that another program holds cannot be tried for writing; the best score's is then
      // read as the game has it (host/HeldFiles.h).
      FileHandle probe = kNoFile;
      if (const int refused = calls.OpenExisting(real, true, false, probe);
          refused != 0 && refused != EBUSY) {
        return std::nullopt;
      } else if (refused == 0) {
        calls.Close(probe);
      }
      FileReading reading = HostHeldFiles().Read(real, kLargestDataFile, calls);
      if (reading.outcome != FileReading::Outcome::Read) {
        return std::nullopt;
      }
      return std::move(reading.bytes);
    }
  }
  if (!folders.supplied.empty()) {
    return ContentsOf({{}, folders.supplied}, name);
  }
  return std::nullopt;
}

// The permission bits of a replay kept in the game folder: the group's and others' of its
// Score.Dat (a shared score's replays are shared), none without one, and never more than
// any of the player's files that it carries allows.
unsigned ReplayMode(const fs::path& gameFolder, const Replay& replay) {
  FileCalls& calls = HostFileCalls();
  auto modeOf = [&](const std::string& name) -> std::optional<unsigned> {
    std::string real;
    FileInfo info;
    if (FollowLinks((gameFolder / name).string(), real, calls) == 0 &&
        calls.InfoOfName(real, info) == 0 && info.kind == FileKind::Regular) {
      return info.mode;
    }
    return std::nullopt;
  };
  unsigned shared = modeOf("Score.Dat").value_or(0) & 0066u;
  for (const ReplayFile& file : replay.startFiles) {
    if (file.contents) {
      if (const std::optional<unsigned> mode = modeOf(file.name)) {
        shared &= *mode;
      }
    }
  }
  return 0600u | shared;
}

std::string Hex(std::uint64_t value) {
  // Sixteen digits and the terminating null; the padding keeps columns even, so 255 becomes
  // 00000000000000ff.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Names what cut a game short from the last input event, with an error outranking any input. No
// events, or a last event of another kind, gives "ended".
std::string Ending(const std::vector<ReplayEvent>& events, bool afterError) {
  if (afterError) {
    return "error";
  }
  if (!events.empty()) {
    const ReplayEvent& last = events.back();
    if (last.kind == ReplayEvent::Kind::Quit) {
      return "window closed";
    }
    if (last.kind == ReplayEvent::Kind::Break) {
      return "break";
    }
    if ((last.kind == ReplayEvent::Kind::Key || last.kind == ReplayEvent::Kind::KeyCode) &&
        last.scanCode == 0x01) {
      return "escape";
    }
  }
  return "ended";
}

// The tracker's figures and the files on disk are both read as they stand at the moment of the
// call, so it has to be made at the game's end, before the run goes on or its folder is removed.
ReplayResult ResultNow(const OutputTracker& tracker, const fs::path& directory,
                       std::int32_t score) {
  ReplayResult result;
  result.score = score;
  result.frames = tracker.frames();
  result.lastFrameDigest = tracker.lastFrameDigest();
  result.portDigest = tracker.portDigest();
  result.outputDigest = tracker.outputDigest();
  result.files = DigestWrittenFiles(directory, tracker);
  return result;
}

// Watches the replayed run: shows the replayed game, ends the run where the recording
// ended and takes its result there.
class ReplayWatcher : public GameObserver {
public:
  ReplayWatcher(const Replay& replay, ReplayHost& host, OutputTracker& tracker, fs::path directory)
      : replay_(replay), host_(host), tracker_(tracker), directory_(std::move(directory)) {}

  void GameStarted() override {
    // Games count from 1, as in GameRecorder. With replay_.game at 3, the first two starts only
    // raise the count and the third makes the host begin showing.
    if (++games_ == replay_.game) {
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
      // The result is taken before the host is told to end the replay, so nothing that happens
      // while the program winds down can change it.
      result_ = ResultNow(tracker_, directory_, overScore_);
      host_.EndReplay();
    }
  }
  void ProgramEnding(std::int32_t score, bool) override {
    // Reached without a result when the replayed game never got to GameEnded. A score given by
    // GameOver is preferred to the program's last one, the same choice GameRecorder::ProgramEnding
    // makes.
    if (!result_) {
      result_ = ResultNow(tracker_, directory_, overSeen_ ? overScore_ : score);
    }
  }
  const std::optional<ReplayResult>& result() const { return result_; }

private:
  const Replay& replay_;
  ReplayHost& host_;
  OutputTracker& tracker_;
  fs::path directory_;
  std::uint32_t games_ = 0;
  bool overSeen_ = false;
  std::int32_t overScore_ = 0;
  std::optional<ReplayResult> result_;
};

// A folder of its own under the system's temporary folder, removed again at the end.
class ScratchFolder {
public:
  bool Make(std::string& failure) {
    return MakeScratchFolder("glimmerhunter-replay", path_, failure);
  }
  ~ScratchFolder() {
    // An empty path means there is no folder to remove. The error code keeps a failed removal from
    // being thrown out of the destructor.
    if (!path_.empty()) {
      std::error_code error;
      fs::remove_all(path_, error);
    }
  }
  const fs::path& path() const { return path_; }

private:
  fs::path path_;
};

bool WriteWhole(const fs::path& path, std::string_view bytes, std::string& failure,
                const ReplaceOptions& options = {}) {
  FileFailure why;
  if (!WriteFileSafely(path.string(), bytes, why, options)) {
    failure = why.message;
    return false;
  }
  return true;
}

// The score in a kept replay's name, or none for a file that is not one of ours.
std::optional<long> ScoreInName(const std::string& name) {
  const std::string_view extension = kReplayExtension;
  const auto at = name.rfind("_score-");
  if (name.size() <= extension.size() || !name.ends_with(extension) || at == std::string::npos) {
    return std::nullopt;
  }
  // The 7 is the length of "_score-". For "x_score-150-2.ghreplay" the marker is at 1 and the text
  // between it and the extension is "150-2", cut below to "150". The search for the extra number
  // starts at index 1 so that a leading minus sign survives: "-40-2" becomes "-40".
  std::string digits = name.substr(at + 7, name.size() - extension.size() - at - 7);
  // A second game in the same second has "-2" after its score.
  if (const auto extra = digits.find('-', 1); extra != std::string::npos) {
    digits.erase(extra);
  }
  char* end = nullptr;
  const long score = std::strtol(digits.c_str(), &end, 10);
  // For an empty text strtol leaves end on the terminator, just as after a good number, so
  // emptiness needs its own test. A text such as "15x" stops at the x and is refused.
  if (digits.empty() || *end != '\0') {
    return std::nullopt;
  }
  return score;
}

// Only regular files whose names ScoreInName can read are counted or removed; anything else in the
// folder is left alone.
void PruneReplayFolder(const fs::path& folder) {
  std::vector<std::pair<std::string, long>> kept; // name and score, oldest first
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (auto score = ScoreInName(name); score && entry.is_regular_file(error)) {
      kept.emplace_back(name, *score);
    }
  }
  if (kept.size() <= static_cast<std::size_t>(kKeptReplays)) {
    return;
  }
  // Names begin with the date and time, largest unit first, so sorting by name puts earlier
  // seconds first.
  std::sort(kept.begin(), kept.end());
  // The best score's replay stays: the first made of the highest score.
  std::string best;
  long bestScore = 0;
  for (const auto& [name, score] : kept) {
    // The empty test lets the first replay in even when its score is zero or negative; the strict
    // comparison leaves a tie with the earlier name.
    if (best.empty() || score > bestScore) {
      best = name;
      bestScore = score;
    }
  }
  // With 23 replays and a limit of 20, indexes 0 to 2 are considered. If the best one is among
  // them it stays, and 21 files remain.
  for (std::size_t i = 0; i + kKeptReplays < kept.size(); ++i) {
    if (kept[i].first != best) {
      fs::remove(folder / kept[i].first, error);
    }
  }
}

// The replayed run's result beside the recorded one, and where they parted.
void Compare(const ReplayResult& recorded, const std::optional<ReplayResult>& replayed,
             const ReplayHost& host, ReplayComparison& comparison) {
  comparison.recorded = recorded;
  comparison.replayed = replayed.value_or(ReplayResult{});
  comparison.firstDifference.clear();
  comparison.stoppedByViewer = host.stoppedByViewer();
  if (host.stoppedByViewer()) {
    comparison.firstDifference = "the replay was stopped before its end";
  } else if (const auto& difference = host.firstDifference()) {
    char where[96];
    std::snprintf(where, sizeof where, "frame %llu (%.2f s into the run): ",
                  static_cast<unsigned long long>(difference->frame), difference->seconds);
    comparison.firstDifference = where + difference->what;
  } else if (comparison.recorded != comparison.replayed) {
    comparison.firstDifference = "the results differ";
  }
}

} // namespace

std::vector<ReplayFile> TakeStartFiles(const ReplayFolders& folders) {
  std::vector<ReplayFile> files;
  for (const std::string& name : kReplayDataFiles) {
    files.push_back(ReplayFile{name, StartFileContents(folders, name)});
  }
  return files;
}

std::vector<ReplaySuppliedFile> DigestSuppliedFiles(const ReplayFolders& folders) {
  std::vector<ReplaySuppliedFile> files;
  for (const std::string& name : kReplaySuppliedFiles) {
    std::string contents, failure;
    ReplaySuppliedFile file{name, std::nullopt};
    if (auto path = Locate(folders, name);
        path && ReadRegularFile(*path, 64u << 20, contents, failure)) {
      // A file that cannot be found or read keeps an unset digest, so absence on both sides counts
      // as a match in RunReplay.
      file.digest = DigestText(contents);
    }
    files.push_back(file);
  }
  return files;
}

// Names and write counts come from the tracker, digests from the files on disk. A file that was
// written but can no longer be read is still listed, with a digest of 0.
std::vector<WrittenFile> DigestWrittenFiles(const fs::path& directory,
                                            const OutputTracker& tracker) {
  std::vector<WrittenFile> files;
  for (const auto& [name, writes] : tracker.fileWrites()) {
    std::string contents, failure;
    WrittenFile file{name, writes, 0};
    if (ReadRegularFile(directory / name, kLargestDataFile, contents, failure)) {
      file.digest = DigestText(contents);
    }
    files.push_back(file);
  }
  return files;
}

GameRecorder::GameRecorder(RecordingHost& host, OutputTracker& tracker, ReplayFolders folders,
                           std::string recordedOn, Save save)
    : host_(host), tracker_(tracker), folders_(std::move(folders)),
      recordedOn_(std::move(recordedOn)), save_(std::move(save)), startedAt_(LocalDateTime()),
      startFiles_(TakeStartFiles(folders_)), supplied_(DigestSuppliedFiles(folders_)) {}

void GameRecorder::GameStarted() {
  ++games_;
  inGame_ = true;
  // Clears what the previous game left, so a game cut short before its GameOver is not saved with
  // the earlier game's score.
  overSeen_ = false;
  overScore_ = 0;
}

void GameRecorder::GameOver(std::int32_t score) {
  overSeen_ = true;
  overScore_ = score;
}

void GameRecorder::GameEnded() {
  if (inGame_) {
    // Cleared before saving, so the ProgramEnding that follows does not save the same game a
    // second time.
    inGame_ = false;
    save_(Make("game over", overScore_));
  }
}

void GameRecorder::ProgramEnding(std::int32_t score, bool afterError) {
  if (inGame_) {
    inGame_ = false;
    // A score already reported by GameOver wins over the one passed in.
    save_(Make(Ending(host_.inputs().events, afterError), overSeen_ ? overScore_ : score));
  }
}

Replay GameRecorder::Make(const std::string& ending, std::int32_t score) const {
  Replay replay;
  replay.programVersion = GH_VERSION;
  replay.recordedOn = recordedOn_;
  replay.recordedAt = startedAt_;
  replay.game = games_;
  replay.ending = ending;
  replay.start = host_.start();
  replay.startFiles = startFiles_;
  replay.suppliedFiles = supplied_;
  replay.inputs = host_.inputs();
  replay.frameChecks = host_.frameChecks();
  replay.result = ResultNow(tracker_, folders_.directory, score);
  return replay;
}

std::string LocalDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
  localtime_r(&now, &local);
  gmtime_r(&now, &utc);
  // The offset from UTC: the local fields less the same moment's UTC fields, read as local.
  utc.tm_isdst = local.tm_isdst;
  const long offset = static_cast<long>(std::difftime(now, std::mktime(&utc)));
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  // The fields written out by hand: the same text as strftime's "%Y-%m-%d %H:%M:%S %z",
  // without the web page carrying a strftime of its own.
  char text[96];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d %c%02ld%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

std::string ReplayFileName(const Replay& replay) {
  // The date and time without the offset from UTC.
  std::string date = replay.recordedAt.substr(0, replay.recordedAt.find(" +"));
  date = date.substr(0, date.find(" -"));
  std::replace(date.begin(), date.end(), ' ', '_');
  date.erase(std::remove(date.begin(), date.end(), ':'), date.end());
  return date + "_score-" + std::to_string(replay.result.score) + kReplayExtension;
}

bool WriteReplayFile(const fs::path& path, const Replay& replay, std::string& failure) {
  return WriteWhole(path, EncodeReplay(replay), failure);
}

bool SaveIntoReplayFolder(const fs::path& folder, const Replay& replay, std::string& failure) {
  // Never through a link: whoever may write in the game folder could lead the replays, and
  // the pruning of old ones, anywhere.
  if (FileInfo info;
      HostFileCalls().InfoOfName(folder.string(), info) == 0 && info.kind == FileKind::Link) {
    failure = "cannot keep replays in " + folder.string() + ": it is a link, which is not followed";
    return false;
  }
  FileFailure why;
  if (!MakeDirectories(folder.string(), why)) {
    failure = why.message;
    return false;
  }
  // What a replay's write stopped half-way left behind, whatever game it was of.
  RemoveLeftoversIn(folder.string(), [](std::string_view entry) {
    const std::size_t end = entry.find(kReplayExtension);
    return end != std::string_view::npos &&
           IsTemporaryName(entry.substr(0, end + std::string_view(kReplayExtension).size()), entry);
  });
  const std::string bytes = EncodeReplay(replay);
  const unsigned mode = ReplayMode(folder.parent_path(), replay);
  std::string name = ReplayFileName(replay);
  // Two games in one second: the later one's name gets a number (its score stays readable).
  for (int extra = 2;; ++extra) {
    if (WriteFileSafely((folder / name).string(), bytes, why,
                        {.replaceExisting = false, .newFileMode = mode})) {
      break;
    }
    if (why.error != EEXIST || extra > 99) {
      failure = why.message;
      return false;
    }
    name = ReplayFileName(replay);
    name.insert(name.size() - std::string_view(kReplayExtension).size(),
                "-" + std::to_string(extra));
  }
  PruneReplayFolder(folder);
  return true;
}

bool ReadReplayFile(const fs::path& path, Replay& replay, std::string& failure) {
  std::string bytes;
  if (!ReadRegularFile(path, kLargestReplayBytes, bytes, failure)) {
    return false;
  }
  ReplayReadResult read = DecodeReplay(bytes);
  if (!read.replay) {
    failure = path.string() + ": " + read.error;
    return false;
  }
  // Assigned only after decoding succeeds; on failure the caller's replay is left as it was.
  replay = std::move(*read.replay);
  return true;
}

std::string DescribeComparison(const ReplayComparison& comparison) {
  const ReplayResult& a = comparison.recorded;
  const ReplayResult& b = comparison.replayed;
  std::string text;
  auto line = [&text](const std::string& what, const std::string& left, const std::string& right) {
    char row[160];
    std::snprintf(row, sizeof row, "%-18s %-28s %-28s%s\n", what.c_str(), left.c_str(),
                  right.c_str(), left == right ? "" : "  differs");
    text += row;
  };
  text += "                   recorded                     replayed\n";
  line("score", std::to_string(a.score), std::to_string(b.score));
  line("frames", std::to_string(a.frames), std::to_string(b.frames));
  line("last frame", Hex(a.lastFrameDigest), Hex(b.lastFrameDigest));
  line("port trace", Hex(a.portDigest), Hex(b.portDigest));
  line("standard output", Hex(a.outputDigest), Hex(b.outputDigest));
  // Merging by name gives a file written on only one side its own row, where the empty half is
  // printed as "not written".
  std::map<std::string, std::pair<std::string, std::string>> files;
  for (const WrittenFile& file : a.files) {
    files[file.name].first = std::to_string(file.writes) + " writes, " + Hex(file.digest);
  }
  for (const WrittenFile& file : b.files) {
    files[file.name].second = std::to_string(file.writes) + " writes, " + Hex(file.digest);
  }
  for (const auto& [name, both] : files) {
    line(name, both.first.empty() ? "not written" : both.first,
         both.second.empty() ? "not written" : both.second);
  }
  char played[64];
  std::snprintf(played, sizeof played, "replayed          %.1f s of play\n",
                comparison.replayedSeconds);
  text += played;
  text += comparison.firstDifference.empty()
              ? std::string("first difference: none\n")
              : "first difference: " + comparison.firstDifference + "\n";
  return text;
}

std::string ReplayVerdict(const ReplayComparison& comparison) {
  if (comparison.agree()) {
    return "Played as recorded";
  }
  return "Not as recorded: " + comparison.firstDifference;
}

bool RunReplay(const Replay& replay, const ReplayFolders& folders, Host* display,
               ReplayComparison& comparison, std::string& failure, const ReplayOptions& options) {
  const std::vector<ReplaySuppliedFile> here = DigestSuppliedFiles(folders);
  for (const ReplaySuppliedFile& recorded : replay.suppliedFiles) {
    auto same = std::find_if(here.begin(), here.end(), [&](const ReplaySuppliedFile& file) {
      return file.name == recorded.name;
    });
    if (same == here.end() || same->digest != recorded.digest) {
      failure = "the replay was recorded with another " + recorded.name + " than this game's";
      return false;
    }
  }
  // The speed is the game's own, supplied with it: a replay of another speed is another game.
  for (const ReplayFile& file : replay.startFiles) {
    if (file.name == "Speed.Dat" && file.contents != ContentsOf(folders, "Speed.Dat")) {
      failure = "the replay was recorded with another Speed.Dat than this game's";
      return false;
    }
  }
  ScratchFolder scratch;
  if (!scratch.Make(failure)) {
    return false;
  }
  for (const ReplayFile& file : replay.startFiles) {
    if (file.name.find('/') != std::string::npos || file.name.empty() || file.name[0] == '.' ||
        std::find(kReplayDataFiles.begin(), kReplayDataFiles.end(), file.name) ==
            kReplayDataFiles.end()) {
      failure = "the replay carries a file named '" + file.name + "', which is no game file";
      return false;
    }
    if (file.contents && !WriteWhole(scratch.path() / file.name, *file.contents, failure)) {
      return false;
    }
  }
  for (const std::string& name : kReplaySuppliedFiles) {
    // Read and written whole rather than with fs::copy_file, which on the web build brings
    // in the whole of the C++ streams and locales.
    if (auto path = Locate(folders, name)) {
      std::string contents, why;
      if (!ReadRegularFile(*path, kLargestDataFile, contents, why) ||
          !WriteWhole(scratch.path() / name, contents, why)) {
        failure = "cannot copy " + path->string() + " to replay with: " + why;
        return false;
      }
    }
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
  if (options.fastForwardChanged) {
    host.OnFastForward(options.fastForwardChanged);
  }
  WatchedDosFiles files(tracker);
  {
    MachineOptions machineOptions = MachineOptions::FromEnvironment(host);
    machineOptions.portTracePath.clear(); // a replay writes no file outside its own folder
    Machine machine(host, machineOptions, files);
    host.Attach(machine);
    machine.ports().Watch(&tracker);
    ReplayWatcher watcher(replay, host, tracker, scratch.path());
    RunProgram(machine, &watcher);
    machine.ports().Watch(nullptr);
    comparison.replayedSeconds = host.clockSeconds();
    Compare(replay.result, watcher.result(), host, comparison);
    if (options.ended) {
      options.ended(comparison); // the machine's last frame is still there to be shown
    }
  }
  fs::current_path(before, error);
  return true;
}

} // namespace gh
