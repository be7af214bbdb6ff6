// A replay of each game played, made from what the recording host kept.
// SPDX-License-Identifier: MIT
#include "replay/GameRecorder.h"

#include <cstdio>
#include <ctime>

#include "game/Program.h"
#include "host/Host.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "replay/OutputTracker.h"
#include "replay/RecordingHost.h"
#include "replay/WatchedDosFiles.h"

#ifndef GH_VERSION
// Turns a program run into one replay for each game played, and sets up the objects that record
// it. The game reports its start, score and end, which set a few flags; the end of a game, or of
// the program during one, builds a replay from the host's inputs, the tracker's digests and the
// files noted at construction, and hands it to save. Host and tracker serve the whole run, so a
// later game's replay holds the earlier games' input too.
#define GH_VERSION "unknown"
#endif

namespace gh {
namespace {

// Only the last event counts, and an error outranks it: a key with scan code 0x01 followed by a
// Text event gives "ended".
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

} // namespace

// Members are set up in the order the class declares them, so folders_ is filled before the two
// calls that read it; the parameter has been moved from by then.
GameRecorder::GameRecorder(RecordingHost& host, OutputTracker& tracker, ReplayFolders folders,
                           std::string recordedOn, Save save)
    : host_(host), tracker_(tracker), folders_(std::move(folders)),
      recordedOn_(std::move(recordedOn)), save_(std::move(save)), startedAt_(LocalDateTime()),
      startFiles_(TakeStartFiles(folders_)), supplied_(DigestSuppliedFiles(folders_)) {}

void GameRecorder::GameStarted() {
  ++games_;
  inGame_ = true;
  overSeen_ = false;
  overScore_ = 0;
}

void GameRecorder::GameOver(std::int32_t score) {
  overSeen_ = true;
  overScore_ = score;
}

void GameRecorder::GameEnded() {
  if (inGame_) {
    // Clearing the flag before saving keeps ProgramEnding from saving the same game again.
    inGame_ = false;
    save_(Make("game over", overScore_));
  }
}

void GameRecorder::ProgramEnding(std::int32_t score, bool afterError) {
  if (inGame_) {
    inGame_ = false;
    // The score given at game over wins; the passed score serves a game cut short before that.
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

int RunRecordedProgram(Host& host, const RecordingOptions& options, GameRecorder::Save save) {
  OutputTracker tracker;
  RecordingHost recorder(host, tracker, options.privateVariables);
  WatchedDosFiles files(tracker);
  if (!options.folders.supplied.empty()) {
    files.SetReadFallback(options.folders.supplied.string());
  }
  // Built before the program runs, so the start files are taken before the program can change
  // them.
  GameRecorder games(recorder, tracker, options.folders, options.recordedOn, std::move(save));
  Machine machine(recorder, MachineOptions::FromEnvironment(recorder), files);
  recorder.Attach(machine);
  machine.ports().Watch(&tracker);
  const int status = RunProgram(machine, &games);
  // Unhooked before the sound plays out, so port accesses from here on stay out of the digests.
  machine.ports().Watch(nullptr);
  if (options.playOutSoundSeconds > 0.0) {
    machine.PlayOutSound(options.playOutSoundSeconds);
  }
  return status;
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
  // The sign is set aside so that quotient and remainder stay positive: an offset of -19800 gives
  // 330 minutes, written as -0530.
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  // The fields written out by hand: the same text as strftime's "%Y-%m-%d %H:%M:%S %z",
  // without the web page carrying a strftime of its own.
  char text[96];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d %c%02ld%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

} // namespace gh
