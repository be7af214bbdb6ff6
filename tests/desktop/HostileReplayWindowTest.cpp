// --play in a real window of a replay whose unseen part is long: the title and a menu walked
// for a long while before its game would show. The window still answers meanwhile.
// SPDX-License-Identifier: MIT
#include <signal.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunningGame.h"
#include "XSession.h"
#include "replay/Replay.h"
#include "replay/ReplayFile.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

const fs::path kWholeGame = fs::path(GH_SOURCE_DIR) / "tests/data/replays/whole-game.ghreplay";

// The whole game's title left, then its menu walked down and up unseen, a key every other
// poll: some seconds of the program's work before anything is shown.
std::string MenuWalkedDownAndUp(int presses) {
  Replay replay = *DecodeReplay(ReadBytes(kWholeGame)).replay;
  replay.inputs.events.resize(1); // the key that leaves the title
  for (int i = 0; i < presses; ++i) {
    ReplayEvent event;
    event.poll = 50 + 2 * static_cast<std::uint64_t>(i);
    event.kind = ReplayEvent::Kind::Key;
    event.scanCode = i % 2 == 0 ? 0x50 : 0x48; // down, up
    replay.inputs.events.push_back(event);
  }
  replay.inputs.polls = replay.inputs.events.back().poll + 100;
  return EncodeReplay(replay);
}

// Escape, the window's closing, SIGINT and SIGTERM each end the replay within moments, and
// the folder it played in goes with it.
TEST(HostileReplayWindow, EscapeClosingAndSignalsStopAReplayBeforeItsGameShows) {
  const std::string replay = MenuWalkedDownAndUp(200'000);
  struct Case {
    std::string name;
    std::function<void(RunningGame&)> stop;
  };
  const std::vector<Case> cases = {
      {"Escape", [](RunningGame& game) { EXPECT_TRUE(game.Key("Escape")); }},
      {"the window closed", [](RunningGame& game) { EXPECT_TRUE(game.Key("alt+F4")); }},
      {"SIGINT", [](RunningGame& game) { ::kill(game.pid(), SIGINT); }},
      {"SIGTERM", [](RunningGame& game) { ::kill(game.pid(), SIGTERM); }},
  };
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  for (const Case& stop : cases) {
    SCOPED_TRACE(stop.name);
    ScratchDirectory temporary;
    RunningGame::Setup setup;
    setup.prepare = [&](const fs::path& folder) { WriteBytes(folder / "long.ghreplay", replay); };
    setup.environment = {{"TMPDIR", temporary.path().string()}};
    RunningGame game(session, {"--play", "long.ghreplay"}, setup);
    ASSERT_TRUE(game.ready());
    ASSERT_TRUE(WaitFor(10.0, [&] { return !FileNames(temporary.path()).empty(); }))
        << "no scratch folder made";
    ASSERT_TRUE(game.running()) << "the replay is over before it is stopped";
    stop.stop(game);
    EXPECT_TRUE(WaitFor(3.0, [&] { return !game.running(); })) << "the replay went on";
    const ProgramEnd end = game.Finish();
    EXPECT_EQ(end.signal, 0) << "not ended by itself: " << end.errors;
    EXPECT_EQ(FileNames(temporary.path()), std::vector<std::string>{});
  }
}

} // namespace
} // namespace gh::test
