// The Windows program (make windows) under Wine, in a Wine prefix and a home of the test's own,
// while another program (tests/windows/holder) holds Score.Dat open without sharing it: a new
// best score is saved after the wait the window tells of, kept beside Score.Dat, read from
// there while Score.Dat stays held, merged into Score.Dat at the first start after it is let
// go, and the replays of those games verify.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunningGame.h"
#include "WineRun.h"
#include "XSession.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

const fs::path kWindowsBuild = GH_WINDOWS_BUILD_DIR;
const fs::path kHolder = kWindowsBuild / "tests/windows/gh_hold_file.exe";

constexpr const char* kNoBest = "-1,\"\"\r\n";
constexpr const char* kWineBest = "0,\"Wine\"\r\n";
const std::string kSaving = "Glimmerhunter - Saving... Score.Dat is in use by another program";
const std::string kKept =
    "Glimmerhunter - Score.Dat is in use: the best score is kept in Score.Dat.pending";

// The program in a window on the session, playing in folder.
std::unique_ptr<RunningGame> StartGame(XSession& session, const WineRun& wine,
                                       const fs::path& folder) {
  return std::make_unique<RunningGame>(session, wine.Command({"--game-dir", folder.string()}),
                                       wine.Setup());
}

bool ShowsText(const RunningGame& game, const std::string& text) {
  auto screen = game.Screen();
  return screen && FindText(ScreenImage(*screen), text);
}

bool ExitGame(RunningGame& game) {
  return game.ReachMenu() && game.Key("Down Down Return") &&
         WaitFor(15.0, [&] { return !game.running(); });
}

std::vector<fs::path> Replays(const fs::path& folder) {
  std::vector<fs::path> replays;
  for (const auto& entry : fs::directory_iterator(folder / "replays")) {
    replays.push_back(entry.path());
  }
  std::sort(replays.begin(), replays.end());
  return replays;
}

TEST(WindowsHeldScore, UnderWineABestScoreSavedWhileScoreDatIsHeldIsKeptMergedAndReplays) {
  if (GH_SANITIZED) {
    GTEST_SKIP() << "the sanitizer build checks the native code; the normal build runs this";
  }
  ASSERT_FALSE(WindowsPackageFolder().empty()) << "no Windows build in " << kWindowsBuild;
  ASSERT_TRUE(fs::exists(kHolder)) << kHolder;
  WineRun wine;
  ASSERT_TRUE(wine.ready());
  ScratchDirectory scratch(fs::temp_directory_path(), ScratchDirectory::Enter::No);
  const fs::path folder = scratch.path() / "Saves";
  fs::create_directory(folder);
  WriteBytes(folder / "Score.Dat", kNoBest); // the game's score of 0 is a new best
  const fs::path letGo = scratch.path() / "let-go";

  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  std::unique_ptr<ChildProgram> holder;
  {
    // 1. Another program takes Score.Dat while the new best score's name is typed.
    auto game = StartGame(session, wine, folder);
    ASSERT_TRUE(game->ready());
    ASSERT_TRUE(game->ReachMenu());
    ASSERT_TRUE(game->Key("Return")); // Start Game
    ASSERT_TRUE(WaitFor(10.0, [&] { return ShowsText(*game, "Score:"); }));
    ASSERT_TRUE(game->IntoTheWall()); // into the wall, with no diamond taken
    ASSERT_TRUE(WaitFor(15.0, [&] { return ShowsText(*game, "Enter Your Name:"); }));
    ProgramStart hold =
        wine.Under({kHolder.string(), (folder / "Score.Dat").string(), letGo.string()});
    hold.output = OutputTo::Pipe;
    hold.timeoutSeconds = 300;
    holder = std::make_unique<ChildProgram>(hold);
    ASSERT_TRUE(WaitFor(30.0, [&] {
      return holder->OutputSoFar().find("held") != std::string::npos;
    })) << "the holder never held Score.Dat";

    // The save waits for it, saying so, then keeps the score beside Score.Dat: the game goes
    // on to its HighScore screen as after any save.
    const auto typed = std::chrono::steady_clock::now();
    ASSERT_TRUE(game->Key("W i n e Return"));
    std::set<std::string> titles;
    ASSERT_TRUE(WaitFor(30.0, [&] {
      titles.insert(game->Title());
      // Below the message over the picture's top rows.
      return ShowsText(*game, "Current Score:") && ShowsText(*game, "Name: Wine");
    })) << "no HighScore screen";
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - typed).count();
    EXPECT_TRUE(titles.contains(kSaving)) << "the window never said why the game stood still";
    EXPECT_GE(waited, 9.5) << "Score.Dat was waited for ten seconds";
    EXPECT_LT(waited, 15.0);
    EXPECT_TRUE(WaitFor(5.0, [&] { return game->Title() == kKept; })) << game->Title();
    EXPECT_EQ(ReadBytes(folder / "Score.Dat"), kNoBest);
    EXPECT_EQ(ReadBytes(folder / "Score.Dat.pending"), kWineBest);
    ASSERT_TRUE(ExitGame(*game));
    const ProgramEnd end = game->Finish();
    EXPECT_EQ(end.status, 0);
    EXPECT_NE(end.errors.find("glimmerhunter: Score.Dat is in use by another program: the best "
                              "score is kept in Score.Dat.pending, and goes into Score.Dat at "
                              "the next start"),
              std::string::npos)
        << end.errors;
  }
  {
    // 2. Started again while Score.Dat is still held: the kept score stands in for it, so a
    // game over reads it from there (no new best with 0 again), and nothing waits.
    auto game = StartGame(session, wine, folder);
    ASSERT_TRUE(game->ready());
    ASSERT_TRUE(game->ReachMenu());
    ASSERT_TRUE(game->Key("Return"));
    ASSERT_TRUE(WaitFor(10.0, [&] { return ShowsText(*game, "Score:"); }));
    ASSERT_TRUE(game->IntoTheWall());
    EXPECT_TRUE(WaitFor(15.0, [&] { return ShowsText(*game, "Start Game"); }))
        << "the game over took the kept best score for its own";
    EXPECT_FALSE(ShowsText(*game, "Enter Your Name:"));
    ASSERT_TRUE(ExitGame(*game));
    const ProgramEnd end = game->Finish();
    EXPECT_NE(end.errors.find("Score.Dat is in use by another program: the best score kept in "),
              std::string::npos)
        << end.errors;
    EXPECT_EQ(ReadBytes(folder / "Score.Dat.pending"), kWineBest);
  }
  // 3. Let go: the next start moves the kept score into Score.Dat.
  WriteBytes(letGo, "");
  const ProgramEnd held = holder->Finish();
  EXPECT_EQ(held.status, 0) << held.output << held.errors;
  {
    auto game = StartGame(session, wine, folder);
    ASSERT_TRUE(game->ready());
    ASSERT_TRUE(ExitGame(*game));
    const ProgramEnd end = game->Finish();
    EXPECT_NE(end.errors.find("Score.Dat.pending is now in "), std::string::npos) << end.errors;
  }
  wine.Wait();
  EXPECT_EQ(ReadBytes(folder / "Score.Dat"), kWineBest);
  EXPECT_EQ(FileNames(folder),
            (std::vector<std::string>{".glimmerhunter.lock", "Score.Dat", "Tmp.Dat", "replays"}));

  // The replays of both games verify: what the emulated PC saw of its files is what a replay
  // in a folder of its own, where nothing holds Score.Dat, gives it.
  const std::vector<fs::path> replays = Replays(folder);
  ASSERT_EQ(replays.size(), 2u);
  for (const fs::path& replay : replays) {
    SCOPED_TRACE(replay.filename().string());
    const ProgramEnd verified = RunProgram(wine.Under(
        {WindowsProgram().string(), "--game-dir", folder.string(), "--verify", replay.string()}));
    EXPECT_EQ(verified.status, 0) << verified.output << verified.errors;
    EXPECT_NE(verified.output.find("first difference: none"), std::string::npos) << verified.output;
  }
}

} // namespace
} // namespace gh::test
