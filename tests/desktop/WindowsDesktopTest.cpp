// The Windows program (make windows) in a real window, under Wine on the test's own X server:
// unpacked as a player unpacks the zip, played from the title to a new best score and Exit
// Game, with screenshots read back from the player's Pictures folder.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RunningGame.h"
#include "XSession.h"
#include "support/ChildProgram.h"
#include "support/PngFile.h"
#include "support/ScratchDirectory.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kWindowsBuild = GH_WINDOWS_BUILD_DIR;
const fs::path kWinePrefix = kWindowsBuild / "wine";

// The unpacked zip: the folder that holds glimmerhunter.exe and data\.
fs::path PackageFolder() {
  for (const auto& entry : fs::directory_iterator(kWindowsBuild)) {
    if (entry.is_directory() && fs::exists(entry.path() / "glimmerhunter.exe") &&
        fs::is_directory(entry.path() / "data")) {
      return entry.path();
    }
  }
  return {};
}

// A folder of the Wine prefix's only user (C:\users\<name>\...).
fs::path UserFolder(const fs::path& inside) {
  for (const auto& entry : fs::directory_iterator(kWinePrefix / "drive_c" / "users")) {
    if (entry.path().filename() != "Public" && fs::is_directory(entry.path() / inside)) {
      return entry.path() / inside;
    }
  }
  return {};
}

// The unpacked program under Wine, with the arguments after the prefix and the program.
std::vector<std::string> UnderWine(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {kWinePrefix.string(),
                                    (PackageFolder() / "glimmerhunter.exe").string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

RunningGame::Setup OnWine() {
  // SDL picks Windows' own video driver; Wine reads the command line as UTF-8.
  return {.prepare = {},
          .executable = GH_WINE_RUN,
          .environment = {{"SDL_VIDEODRIVER", ""},
                          {"SDL_AUDIODRIVER", "dummy"},
                          {"WINEDEBUG", "-all"},
                          {"LC_ALL", "C.UTF-8"}}};
}

// The Wine prefix made when it is missing, and its Wine processes gone, so that the next X
// server gets fresh ones.
void WaitForWine() {
  ProgramStart wait;
  wait.executable = GH_WINE_RUN;
  wait.arguments = {kWinePrefix.string(), "--wait"};
  wait.timeoutSeconds = 30;
  RunProgram(wait);
}

bool ShowsText(const RunningGame& game, const std::string& text) {
  auto screen = game.Screen();
  return screen && FindText(ScreenImage(*screen), text);
}

int Differences(const RgbImage& saved, const XPicture& shown) {
  int differences = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      differences += saved.Pixel(x, y) != shown.At(x, y);
    }
  }
  return differences;
}

TEST(WindowsDesktop, UnderWineATitleMenuGameNewBestScoreAndExitWithScreenshotsReadBack) {
  if (GH_SANITIZED) {
    GTEST_SKIP() << "the sanitizer build checks the native code; the normal build runs this";
  }
  ASSERT_FALSE(PackageFolder().empty()) << "no Windows build in " << kWindowsBuild;
  WaitForWine();
  const fs::path screenshots = UserFolder("Pictures") / "Glimmerhunter";
  std::error_code ignored;
  fs::remove_all(screenshots, ignored);
  // A folder with letters beyond ASCII, named on the command line; a best score of -1, so
  // that the game's score of 0 is a new best.
  ScratchDirectory scratch;
  const fs::path folder = scratch.path() / "Spielst\xC3\xA4nde \xE2\x98\xBA";
  fs::create_directory(folder);
  WriteBytes(folder / "Score.Dat", "-1,\"\"\r\n");
  {
    XSession session(1280, 720);
    ASSERT_TRUE(session.ready());
    RunningGame game(session, UnderWine({"--game-dir", folder.string()}), OnWine());
    ASSERT_TRUE(game.ready());
    EXPECT_EQ(game.Title(), "Glimmerhunter");

    // The title picture, saved with F12 and read back from Pictures\Glimmerhunter.
    std::optional<XPicture> title;
    ASSERT_TRUE(WaitFor(10.0, [&] {
      auto earlier = game.Picture();
      std::this_thread::sleep_for(300ms);
      title = game.Picture();
      return title && title->width == 640 && earlier == title &&
             title->pixels != std::vector<std::uint32_t>(title->pixels.size(), 0);
    }));
    ASSERT_TRUE(game.Key("F12"));
    std::optional<RgbImage> saved;
    ASSERT_TRUE(WaitFor(
        5.0, [&] { return (saved = ReadPng(screenshots / "glimmerhunter-0001.png")).has_value(); }))
        << screenshots << ": " << game.Title();
    EXPECT_EQ(Differences(*saved, *title), 0);

    ASSERT_TRUE(game.ReachMenu());
    ASSERT_TRUE(game.Key("Return")); // Start Game
    ASSERT_TRUE(WaitFor(10.0, [&] { return ShowsText(game, "Score:"); }));
    ASSERT_TRUE(game.Key("Up")); // into the wall, with no diamond taken
    ASSERT_TRUE(WaitFor(15.0, [&] { return ShowsText(game, "Enter Your Name:"); }));
    ASSERT_TRUE(game.Key("W i n e Return"));
    ASSERT_TRUE(WaitFor(10.0, [&] { return ShowsText(game, "Wine"); }));
    EXPECT_EQ(ReadBytes(folder / "Score.Dat"), "0,\"Wine\"\r\n");

    // The HighScore screen as the second screenshot.
    const auto shown = game.Picture();
    ASSERT_TRUE(shown && shown->width == 640);
    ASSERT_TRUE(game.Key("F12"));
    ASSERT_TRUE(WaitFor(5.0, [&] {
      return (saved = ReadPng(screenshots / "glimmerhunter-0002.png")).has_value();
    }));
    EXPECT_EQ(Differences(*saved, *shown), 0);

    ASSERT_TRUE(game.ReachMenu());
    ASSERT_TRUE(game.Key("Down Down Return")); // Exit Game
    EXPECT_TRUE(WaitFor(10.0, [&] { return !game.running(); })) << "Exit Game did not end it";
    // Nothing on its standard streams: no error of the game's, no message of Wine's.
    const ProgramEnd end = game.Finish();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.output, "");
    EXPECT_EQ(end.errors, "");
  }
  WaitForWine();
  EXPECT_EQ(ReadBytes(folder / "Score.Dat"), "0,\"Wine\"\r\n");
  // Only the game's own files, its lock and its replays: the supplied ones stayed in the data
  // folder beside the program.
  EXPECT_EQ(FileNames(folder),
            (std::vector<std::string>{".glimmerhunter.lock", "Score.Dat", "Tmp.Dat", "replays"}));
  EXPECT_EQ(FileNames(folder / "replays").size(), 1u);
  EXPECT_EQ(FileNames(screenshots),
            (std::vector<std::string>{"glimmerhunter-0001.png", "glimmerhunter-0002.png"}));
}

} // namespace
} // namespace gh::test
