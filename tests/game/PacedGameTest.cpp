// The game at its real pace, 100 polls a second of the host's virtual clock, with the key
// waits that sleep between host events: the pace of play is what it always was, every move
// is on screen within the refresh it is made in, and the waiting screens hardly wake the
// host.
#include <cstdint>
#include <memory>
#include <vector>

#include "GameFixture.h"
#include "frontend/MainMenu.h"
#include "frontend/TitleScreen.h"
#include "game/GameFlow.h"
#include "game/MainLoop.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

constexpr double kRefresh = 60.0;

class PacedGameTest : public GameFixture {
protected:
  void SetUp() override {
    GameFixture::SetUp();
    Start(std::make_unique<DosFiles>(), 100.0);
    host.SetRefreshRate(kRefresh);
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
  for (int iteration = 1; iteration <= 37; ++iteration) {
    const float col = game->state.playerCol, row = game->state.playerRow;
    ASSERT_EQ(RunIteration(*game), IterationEnd::Continue);
    const double at = host.MonotonicSeconds();
    EXPECT_NEAR(at, start + 0.01 * iteration, 1e-6) << "iteration " << iteration;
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
    } else if (game->state.clearTick == 0) {
      checkpoints.push_back(iteration);
    }
  }
  EXPECT_TRUE(unseen.empty()) << "a move never shown";
  EXPECT_EQ(moves, (std::vector<int>{5, 10, 15, 20, 25, 30, 35}));
  EXPECT_EQ(checkpoints, (std::vector<int>{6, 12, 18, 24, 31, 37}));
  EXPECT_EQ(game->state.direction, "D") << "the arrow at 13.2051 s steered";
}

} // namespace
} // namespace gh::test
