#include <cstdio>
#include <set>
#include <string>

#include "app/Program.h"
#include "app/Replays.h"
#include "host/web/WebHost.h"
#include "platform/Machine.h"
#include "replay/OutputTracker.h"
#include "replay/RecordingHost.h"
#include "replay/Replay.h"
#include "replay/WatchedDosFiles.h"

namespace {

// Where the last game's replay waits for "Download replay" (the page's memory, not kept).
constexpr const char* kLastReplay = "/last.ghreplay";

// A replay the player chose: played on the page at its pace, its result said there.
void Watch(gh::WebHost& host, const std::string& path) {
  gh::Replay replay;
  std::string failure;
  gh::ReplayComparison comparison;
  if (!gh::ReadReplayFile(path, replay, failure) ||
      !gh::RunReplay(replay, {gh::WebHost::kGameFolder, {}}, &host, comparison, failure)) {
    host.ShowReplayWatched(failure, false);
    return;
  }
  host.ShowReplayWatched(gh::DescribeComparison(comparison), comparison.agree());
}

// A game played, every game of it recorded.
void Play(gh::WebHost& host) {
  gh::OutputTracker tracker;
  gh::RecordingHost recorder(host, tracker);
  gh::WatchedDosFiles files(tracker);
  gh::GameRecorder games(recorder, tracker, {gh::WebHost::kGameFolder, {}}, "browser",
                         [&](const gh::Replay& replay) {
                           std::string failure;
                           if (gh::WriteReplayFile(kLastReplay, replay, failure)) {
                             host.OfferReplay(kLastReplay, gh::ReplayFileName(replay));
                           } else {
                             host.WriteStandardError("glimmerhunter: the game's replay is not "
                                                     "kept: " +
                                                     failure + "\n");
                           }
                         });
  gh::Machine machine(recorder, gh::MachineOptions::FromEnvironment(recorder), files);
  recorder.Attach(machine);
  machine.ports().Watch(&tracker);
  gh::RunProgram(machine, &games);
  machine.ports().Watch(nullptr);
}

} // namespace

// The program in a web page: the game on the web host, started by the player's gesture on
// the start screen, and from the start again each time the end screen's button is pressed;
// or a replay the player chose to watch.
int main() {
  gh::WebHost host;
  for (;;) {
    host.WaitForPlayer();
    if (auto replay = host.TakeReplayToWatch()) {
      Watch(host, *replay);
    } else {
      Play(host);
    }
  }
}
