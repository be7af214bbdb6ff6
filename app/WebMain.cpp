// The program in a web page: a recorded game on the web host, or a replay the player chose.
// SPDX-License-Identifier: MIT
#include <cstdio>
#include <set>
#include <string>

#include "host/web/WebHost.h"
#include "platform/CodePage437.h"
#include "platform/Vga.h"
#include "replay/GameRecorder.h"
#include "replay/Replay.h"
#include "replay/ReplayComparison.h"
#include "replay/ReplayFolder.h"
#include "replay/ReplayRun.h"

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
  const gh::RecordingOptions recording{{gh::WebHost::kGameFolder, {}}, "browser", {}, 0.0};
  gh::RunRecordedProgram(host, recording, [&](const gh::Replay& replay) {
    std::string failure;
    if (gh::WriteReplayFile(kLastReplay, replay, failure)) {
      host.OfferReplay(kLastReplay, gh::ReplayFileName(replay));
    } else {
      host.WriteStandardError("glimmerhunter: the game's replay is not kept: " + failure + "\n");
    }
  });
}

} // namespace

// The program in a web page: the game on the web host, started by the player's gesture on
// the start screen, and from the start again each time the end screen's button is pressed;
// or a replay the player chose to watch.
int main() {
  gh::WebHost host;
  host.SetScreenText({gh::Glyph8x16, gh::CodePage437ToUnicode});
  for (;;) {
    host.WaitForPlayer();
    if (auto replay = host.TakeReplayToWatch()) {
      Watch(host, *replay);
    } else {
      Play(host);
    }
  }
}
