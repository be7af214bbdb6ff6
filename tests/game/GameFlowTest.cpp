// The whole game flow at its real pace, driven by keys at set times as a player presses them.
// SPDX-License-Identifier: MIT
#include <string>

#include "GameFixture.h"
#include "game/GameFlow.h"
#include "host/PcKeys.h"
#include "platform/DosFiles.h"
#include "platform/ProgramExit.h"
#include "runtime/FatalReport.h"
#include "runtime/RuntimeError.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

// The whole game flow on the headless machine at its real pace (100 polls a second of the
// host's virtual clock), driven by keys at set times as a player would press them.
class GameFlowTest : public GameFixture {
protected:
  int Run() {
    Start(std::make_unique<DosFiles>(), 100.0); // the program's pace, 100 polls a second
    return PlayGameFlow(*machine);
  }
};

TEST_F(GameFlowTest, TitleMenuGameAndExit) {
  host.QueueCharacter(' ', 0.5);    // leaves the title
  host.QueueKey(scan::kEnter, 1.0); // Start Game
  host.QueueKey(scan::kUp, 1.5);    // up: into the top border in about two seconds
  host.QueueKey(scan::kDown, 6.0);  // menu: down twice to Exit Game, Enter
  host.QueueKey(scan::kDown, 6.2);
  host.QueueKey(scan::kEnter, 6.4);
  host.QueueQuit(60.0); // a safety net should the game wait for something else

  EXPECT_EQ(Run(), 0);
  EXPECT_LT(host.MonotonicSeconds(), 10.0) << "the program ran on to the safety net";
  EXPECT_GT(host.MonotonicSeconds(), 7.3) << "Exit Game waits about a second";
  EXPECT_EQ(ReadFile("Score.Dat"), "0,\"\"\r\n");
  EXPECT_TRUE(std::filesystem::exists("Tmp.Dat"));
  // The sounds reached the audio output.
  int loud = 0;
  for (std::int16_t sample : host.capturedAudio()) {
    loud += sample > 2000 || sample < -2000;
  }
  EXPECT_GT(loud, 1000);
}

TEST_F(GameFlowTest, AMissingSpeedFileEndsAtTheFirstSetupWithFileNotFound) {
  std::filesystem::remove("Speed.Dat");
  host.QueueCharacter(' ', 0.2);
  host.QueueKey(scan::kEnter, 0.4);
  host.QueueQuit(30.0);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(host.standardOutput().rfind("\r\nFile not found in ", 0), 0u) << host.standardOutput();
  EXPECT_LT(host.MonotonicSeconds(), 5.0);
}

} // namespace
} // namespace gh::test
