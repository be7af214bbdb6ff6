// The game at its real pace, 100 polls a second of the host's virtual clock, with the key
// waits that sleep between host events: the pace of play is what it always was, every move
// is on screen within the refresh it is made in, and the waiting screens hardly wake the
// host.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GameFixture.h"
#include "frontend/MainMenu.h"
#include "frontend/TitleScreen.h"
#include "game/GameFlow.h"
#include "game/MainLoop.h"
#include "host/Host.h"
#include "host/PcKeys.h"
#include "host/headless/HeadlessHost.h"
#include "platform/DosFiles.h"
#include "platform/Machine.h"
#include "support/ScratchDirectory.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

// The emulated display's frames in text mode, at which a changed picture goes out.
constexpr double kRefresh = 60.0;

class PacedGameTest : public GameFixture {
protected:
  void SetUp() override {
    GameFixture::SetUp();
    Start(std::make_unique<DosFiles>(), 100.0);
  }
};

TEST_F(PacedGameTest, TheWaitsSleepYetPlayKeepsItsPaceAndShowsEveryMoveInItsRefresh) {
  WriteFile("Speed.Dat", "5\r\n");
  host.QueueCharacter(' ', 4.005);     // leaves the title once its jingle is over
  host.QueueKey(scan::kEnter, 12.005); // Start Game
  host.QueueKey(scan::kRight, 13.005); // the first arrow
  host.QueueKey(scan::kDown, 13.2051); // steering while the game runs
  TitleScreen(*console, *channels, *sounds);
  EXPECT_NEAR(host.MonotonicSeconds(), 4.01, 1e-6) << "the poll after the key";

  const double menuFrom = host.MonotonicSeconds();
  const std::uint64_t wakeUpsBefore = host.wakeUps();
  MainMenu(*console, *sounds);
  EXPECT_NEAR(host.MonotonicSeconds(), 12.01, 1e-6);
  const double menuSeconds = host.MonotonicSeconds() - menuFrom;
  EXPECT_LE(static_cast<double>(host.wakeUps() - wakeUpsBefore), 3.0 * menuSeconds)
      << "the menu sleeps while it waits";

  GameSetup(*game);
  EXPECT_NEAR(host.MonotonicSeconds(), 13.01, 1e-6) << "the arrow's poll";

  // The iterations as the loop table has them for a speed of 5, each at the next poll.
  struct Move {
    int iteration = 0;
    double at = 0.0;
    int row = 0, col = 0;
  };
  std::vector<Move> unseen;
  const double start = host.MonotonicSeconds();
  std::vector<int> moves, checkpoints;
  int steeredAt = 0;
  const std::uint64_t wakeUpsInPlay = host.wakeUps();
  for (int iteration = 1; iteration <= 37; ++iteration) {
    const float col = game->state.playerCol, row = game->state.playerRow;
    const std::int32_t clearTick = game->state.clearTick;
    ASSERT_EQ(RunIteration(*game), IterationEnd::Continue);
    const double at = host.MonotonicSeconds();
    const double moment = start + 0.01 * iteration;
    const bool moved = game->state.playerCol != col || game->state.playerRow != row;
    // A move comes at its poll's moment; the quiet iterations before it, checkpoints
    // included, are answered together: after their moments, never before, and by the
    // next move's (at most 5 polls on at this speed).
    if (moved) {
      EXPECT_NEAR(at, moment, 1e-6) << "iteration " << iteration;
    } else {
      EXPECT_GE(at, moment - 1e-6) << "iteration " << iteration;
      EXPECT_LE(at, moment + 0.05 + 1e-6) << "iteration " << iteration;
    }
    if (steeredAt == 0 && game->state.direction == "D") {
      steeredAt = iteration;
    }
    // A move is on screen before the display's next refresh: the next poll presents it.
    if (!unseen.empty() && host.lastPresentSeconds() >= unseen.front().at) {
      const Move& move = unseen.front();
      EXPECT_LT(host.lastPresentSeconds() - move.at, 1.0 / kRefresh) << move.iteration;
      EXPECT_EQ(ReadCell(ScreenImage(host.lastFrame()), move.row, move.col).code, 2)
          << "the face after the move of iteration " << move.iteration;
      unseen.erase(unseen.begin());
    }
    if (game->state.playerCol != col || game->state.playerRow != row) {
      moves.push_back(iteration);
      unseen.push_back({iteration, at, static_cast<int>(game->state.playerRow),
                        static_cast<int>(game->state.playerCol)});
    } else if (game->state.clearTick < clearTick) {
      checkpoints.push_back(iteration);
    }
  }
  EXPECT_TRUE(unseen.empty()) << "a move never shown";
  EXPECT_EQ(steeredAt, 20) << "the arrow typed during a sleep, at 13.2051 s, is taken by the "
                              "poll at 13.21 s";
  EXPECT_LT(host.wakeUps() - wakeUpsInPlay, 37u) << "fewer wake-ups than polls";
  EXPECT_EQ(moves, (std::vector<int>{5, 10, 15, 20, 25, 30, 35}));
  EXPECT_EQ(checkpoints, (std::vector<int>{6, 12, 18, 24, 31, 37}));
  EXPECT_EQ(game->state.direction, "D") << "the arrow at 13.2051 s steered";
}

TEST_F(PacedGameTest, PlayAtSpeedTwelveWakesForItsMovesAndCheckpointsNotForEveryPoll) {
  WriteFile("Speed.Dat", "12\r\n");
  host.QueueKey(scan::kRight);
  GameSetup(*game);
  const double start = host.MonotonicSeconds();
  const std::uint64_t wakeUpsBefore = host.wakeUps();
  int moves = 0, checkpoints = 0;
  for (int iteration = 1; iteration <= 400; ++iteration) {
    const float col = game->state.playerCol;
    const std::int32_t clearTick = game->state.clearTick;
    ASSERT_EQ(RunIteration(*game), IterationEnd::Continue);
    const bool moved = game->state.playerCol != col;
    const bool checkpoint = !moved && game->state.clearTick < clearTick;
    moves += moved ? 1 : 0;
    checkpoints += checkpoint ? 1 : 0;
    // What the outside sees, the face on screen and the checkpoint on disk, comes at its
    // own poll's moment; the quiet polls between are answered after their moments.
    const double at = host.MonotonicSeconds();
    const double moment = start + 0.01 * iteration;
    if (moved || checkpoint) {
      EXPECT_NEAR(at, moment, 1e-6) << "iteration " << iteration << (moved ? ", a move" : "");
    } else {
      EXPECT_GE(at, moment - 1e-6) << "iteration " << iteration;
    }
  }
  const double seconds = host.MonotonicSeconds() - start;
  EXPECT_GE(seconds, 4.0 - 1e-6);
  EXPECT_LE(seconds, 4.0 + 0.12);
  EXPECT_EQ(moves, 400 / 12);
  EXPECT_GE(checkpoints, moves * 3 / 4) << "a checkpoint every few clock ticks";
  // A wake-up for each move and each checkpoint, which must each happen at their own
  // moments, and one for each of the first polls of play, before the machine has seen the
  // game's pace (a move period's worth); 10 % over that at most.
  const double needed = moves + checkpoints + 12;
  EXPECT_LE(static_cast<double>(host.wakeUps() - wakeUpsBefore), 1.1 * needed)
      << moves << " moves, " << checkpoints << " checkpoints in " << seconds << " s";
}

// The sounds of the title and the menu touch the sound card's ports a few seconds apart,
// which makes no pace to wait for: play after them wakes for its moves and checkpoints, not
// at every poll while the sound card is not touched again.
TEST_F(PacedGameTest, PlayAfterTheMenusSoundsWakesForItsMovesAndCheckpointsOnly) {
  WriteFile("Speed.Dat", "4\r\n");
  host.QueueCharacter(' ', 4.005);     // after the title's jingle
  host.QueueKey(scan::kDown, 6.005);   // the menu's sound
  host.QueueKey(scan::kUp, 7.505);     // and again, a second and a half later
  host.QueueKey(scan::kEnter, 8.005);  // Start Game
  host.QueueKey(scan::kRight, 10.005); // the first arrow
  TitleScreen(*console, *channels, *sounds);
  MainMenu(*console, *sounds);
  GameSetup(*game);
  const std::uint64_t wakeUpsBefore = host.wakeUps();
  int moves = 0, checkpoints = 0;
  const std::uint8_t turns[] = {scan::kDown, scan::kLeft, scan::kUp, scan::kRight};
  for (int iteration = 1; iteration <= 1000; ++iteration) {
    if (iteration % 40 == 0) { // a square of ten moves a side, inside the walls
      host.QueueKey(turns[(iteration / 40 - 1) % 4]);
    }
    const float col = game->state.playerCol, row = game->state.playerRow;
    const std::int32_t clearTick = game->state.clearTick;
    ASSERT_EQ(RunIteration(*game), IterationEnd::Continue) << "iteration " << iteration;
    const bool moved = game->state.playerCol != col || game->state.playerRow != row;
    moves += moved ? 1 : 0;
    checkpoints += !moved && game->state.clearTick < clearTick ? 1 : 0;
  }
  EXPECT_EQ(moves, 1000 / 4);
  // A wake-up for each move and each checkpoint and a few for the keys; 10 % over at most.
  const double needed = moves + checkpoints + 25 + 4;
  EXPECT_LE(static_cast<double>(host.wakeUps() - wakeUpsBefore), 1.1 * needed)
      << moves << " moves, " << checkpoints << " checkpoints";
}

// Every frame the program shows and every checkpoint it writes, with the moments.
class WatchingHost : public HeadlessHost {
public:
  explicit WatchingHost(bool pollByPoll) : pollByPoll_(pollByPoll) {}
  // Poll by poll: the machine is told an event may be waiting at every poll, so it never
  // sleeps through one (as play was served before).
  bool WaitForEvent(double seconds) override {
    return (pollByPoll_ && seconds <= 0.0) || HeadlessHost::WaitForEvent(seconds);
  }
  void Present(const FrameView& frame) override {
    HeadlessHost::Present(frame);
    shown.push_back(
        {MonotonicSeconds(), std::string(frame.pixels, frame.pixels + frame.width * frame.height)});
  }
  struct Shown {
    double at;
    std::string pixels;
  };
  std::vector<Shown> shown;

private:
  bool pollByPoll_;
};

TEST(SleepingPlay, PlaysTheSameGameFrameByFrameAsPollByPoll) {
  std::vector<WatchingHost::Shown> reference;
  std::string referenceScore;
  std::uint64_t referenceWakeUps = 0;
  for (bool pollByPoll : {true, false}) {
    SCOPED_TRACE(pollByPoll ? "poll by poll" : "sleeping");
    ScratchDirectory directory;
    CopyGameFolder(directory.path());
    WriteBytes("Speed.Dat", "6\r\n");
    WatchingHost host(pollByPoll);
    host.QueueCharacter(' ', 4.005);
    host.QueueKey(scan::kEnter, 12.005);
    // Steering round the playfield, keys at odd moments of the polls.
    const std::uint8_t arrows[] = {scan::kRight, scan::kDown, scan::kLeft, scan::kUp};
    for (int i = 0; i < 24; ++i) {
      host.QueueKey(arrows[i % 4], 13.0031 + 0.7137 * i);
    }
    host.QueueQuit(32.0);
    Machine machine(host, MachineOptions{});
    PlayGameFlow(machine);
    const std::string score = ReadBytes("Score.Dat");
    if (pollByPoll) {
      reference = host.shown;
      referenceScore = score;
      referenceWakeUps = host.wakeUps();
      continue;
    }
    EXPECT_EQ(score, referenceScore);
    EXPECT_GT(reference.size(), 100u) << "a game was played";
    EXPECT_LT(host.wakeUps(), referenceWakeUps / 2) << "and slept through most of its polls";
    ASSERT_EQ(host.shown.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
      EXPECT_TRUE(host.shown[i].pixels == reference[i].pixels) << "frame " << i;
      // Shown at the same moment, or sooner where the refresh held a frame back.
      EXPECT_LE(host.shown[i].at, reference[i].at + 1e-6) << "frame " << i;
      EXPECT_GE(host.shown[i].at, reference[i].at - 0.01) << "frame " << i;
    }
  }
}

} // namespace
} // namespace gh::test
