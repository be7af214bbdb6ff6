// Whole games recorded on the headless host and played back from their replays.
// SPDX-License-Identifier: MIT
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WholeGame.h"
#include "game/Program.h"
#include "platform/Machine.h"
#include "replay/GameRecorder.h"
#include "replay/OutputTracker.h"
#include "replay/RecordingHost.h"
#include "replay/Replay.h"
#include "replay/ReplayComparison.h"
#include "replay/ReplayFile.h"
#include "replay/ReplayFolder.h"
#include "replay/ReplayRun.h"
#include "replay/WatchedDosFiles.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;
using gh::test::PlayerHost;
using gh::test::Screen;

// A whole run of the program by the screen-reading player, with every game recorded.
struct RecordedRun {
  std::vector<gh::Replay> replays;
  std::string scoreFile;
};

RecordedRun PlayAndRecord(const gh::test::GameFolder& folder, std::optional<Screen> quitAt = {}) {
  RecordedRun run;
  PlayerHost player;
  player.quitAt = quitAt;
  player.SetAudioRate(48000);
  // Unthrottled, as the player's other whole games run: it looks at the screen between pumps,
  // which a paced key wait would sleep through. The replay takes the rate from the recording.
  player.SetEnvironment("GLIMMERHUNTER_POLL_RATE", "0");
  gh::OutputTracker tracker;
  gh::RecordingHost recorder(player, tracker);
  gh::WatchedDosFiles files(tracker);
  gh::GameRecorder games(recorder, tracker, {folder.path(), {}}, "headless",
                         [&](const gh::Replay& replay) { run.replays.push_back(replay); });
  gh::Machine machine(recorder, gh::MachineOptions::FromEnvironment(recorder), files);
  recorder.Attach(machine);
  machine.ports().Watch(&tracker);
  player.Watch(machine.vga());
  gh::RunProgram(machine, &games);
  machine.ports().Watch(nullptr);
  run.scoreFile = folder.Read("Score.Dat");
  return run;
}

gh::ReplayComparison Replayed(const gh::Replay& replay, const gh::test::GameFolder& folder) {
  gh::ReplayComparison comparison;
  std::string failure;
  EXPECT_TRUE(gh::RunReplay(replay, {folder.path(), {}}, nullptr, comparison, failure)) << failure;
  return comparison;
}

TEST(ReplayRunTest, AWholeGameReplaysToTheSameFramesPortsAndFiles) {
  gh::test::GameFolder folder;
  const RecordedRun run = PlayAndRecord(folder);
  ASSERT_EQ(run.replays.size(), 1u) << "one game, then Exit Game";
  const gh::Replay& replay = run.replays.front();
  EXPECT_EQ(replay.ending, "game over");
  EXPECT_GE(replay.result.score, 1) << "the first step collects the diamond";
  EXPECT_EQ(run.scoreFile, std::to_string(replay.result.score) + ",\"Kim\"\r\n");
  ASSERT_FALSE(replay.result.files.empty());
  EXPECT_GT(replay.result.frames, 3u);

  // Through the file format and back, then played: the same at every frame.
  gh::ReplayReadResult read = gh::DecodeReplay(gh::EncodeReplay(replay));
  ASSERT_TRUE(read.replay) << read.error;
  EXPECT_EQ(*read.replay, replay);
  const gh::ReplayComparison comparison = Replayed(*read.replay, folder);
  EXPECT_TRUE(comparison.agree()) << gh::DescribeComparison(comparison);
  EXPECT_EQ(comparison.replayed.score, replay.result.score);
  // The player's folder kept what the game wrote; the replay wrote nowhere near it.
  EXPECT_EQ(folder.Read("Score.Dat"), run.scoreFile);
}

TEST(ReplayRunTest, AGameEndedByClosingTheWindowReplaysToItsEnd) {
  gh::test::GameFolder folder;
  const RecordedRun run = PlayAndRecord(folder, Screen::NameEntry);
  ASSERT_EQ(run.replays.size(), 1u);
  EXPECT_EQ(run.replays.front().ending, "window closed");
  const gh::ReplayComparison comparison = Replayed(run.replays.front(), folder);
  EXPECT_TRUE(comparison.agree()) << gh::DescribeComparison(comparison);
}

TEST(ReplayRunTest, ADifferentRunIsCaughtAtTheFirstFrameThatDiffers) {
  gh::test::GameFolder folder;
  gh::Replay replay = PlayAndRecord(folder).replays.at(0);
  ASSERT_GT(replay.frameChecks.size(), 3u);
  // The run as another program would have drawn one of its frames.
  const std::size_t frame = replay.frameChecks.size() / 2;
  gh::Replay changed = replay;
  changed.frameChecks[frame] ^= 1;
  gh::ReplayComparison comparison = Replayed(changed, folder);
  EXPECT_FALSE(comparison.agree());
  EXPECT_EQ(comparison.firstDifference.rfind("frame " + std::to_string(frame + 1) + " ", 0), 0u)
      << comparison.firstDifference;

  // A key that came 30 polls later: the game goes otherwise from there on.
  changed = replay;
  ASSERT_FALSE(changed.inputs.events.empty());
  for (gh::ReplayEvent& event : changed.inputs.events) {
    if (event.kind == gh::ReplayEvent::Kind::Key && event.scanCode == 0x48) { // the first Up
      event.poll += 30;
      break;
    }
  }
  comparison = Replayed(changed, folder);
  EXPECT_FALSE(comparison.agree()) << gh::DescribeComparison(comparison);
  EXPECT_FALSE(comparison.firstDifference.empty());
}

} // namespace

namespace gh {
namespace {

std::string StrftimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[80];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return text;
}

// A replay is dated in local time, as strftime would write it, and named after that date and
// its score; the folder's pruning knows its own files by that name.
TEST(ReplayNamesTest, TheDateIsLocalTimeAndTheNameIsMadeOfDateAndScore) {
  bool compared = false;
  for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
    const std::string before = StrftimeNow();
    const std::string dated = LocalDateTime();
    if (before == StrftimeNow()) {
      EXPECT_EQ(dated, before);
      compared = true;
    }
  }
  EXPECT_TRUE(compared) << "the clock moved on at every attempt";

  // The name leaves the offset from UTC out: a player's folder sorts as it always did.
  Replay replay;
  replay.result.score = 42;
  for (const char* at :
       {"2026-01-09 07:05:03", "2026-01-09 07:05:03 +0100", "2026-01-09 07:05:03 -0530"}) {
    replay.recordedAt = at;
    EXPECT_EQ(ReplayFileName(replay), "2026-01-09_070503_score-42.ghreplay") << at;
  }
}

} // namespace
} // namespace gh
