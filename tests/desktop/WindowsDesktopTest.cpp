// The Windows program (make windows) in a real window, under Wine on the test's own X server:
// unpacked as a player unpacks the zip, played from the title to a new best score and Exit
// Game, with screenshots read back from the Pictures folder of the run's own Wine prefix.
// SPDX-License-Identifier: MIT
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RunningGame.h"
#include "WineRun.h"
#include "XSession.h"
#include "support/ChildProgram.h"
#include "support/PngFile.h"
#include "support/ScratchDirectory.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
  ASSERT_FALSE(WindowsPackageFolder().empty()) << "no Windows build in " GH_WINDOWS_BUILD_DIR;
  ASSERT_TRUE(fs::exists(WineTemplate() / ".made")) << "no template Wine prefix: make windows";
  // The template's user folders are its own: a run writes nothing into a home's.
  EXPECT_EQ(UserFoldersNotItsOwn(WineTemplate()), std::vector<std::string>{});
  WineRun wine;
  fs::path screenshots; // in the run's own prefix, once the program has it
  // A folder with letters beyond ASCII, named on the command line; a best score of -1, so
  // that the game's score of 0 is a new best.
  ScratchDirectory scratch;
  const fs::path folder = scratch.path() / "Spielst\xC3\xA4nde \xE2\x98\xBA";
  fs::create_directory(folder);
  WriteBytes(folder / "Score.Dat", "-1,\"\"\r\n");
  {
    XSession session(1280, 720);
    ASSERT_TRUE(session.ready());
    RunningGame game(session, wine.Command({"--game-dir", folder.string()}), wine.Setup());
    ASSERT_TRUE(game.ready());
    EXPECT_EQ(game.Title(), "Glimmerhunter");
    const fs::path pictures = wine.UserFolder("Pictures");
    ASSERT_FALSE(pictures.empty()) << "not one user in " << wine.prefix();
    screenshots = pictures / "Glimmerhunter";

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
    ASSERT_TRUE(game.IntoTheWall()); // into the wall, with no diamond taken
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
  wine.Wait();
  EXPECT_EQ(ReadBytes(folder / "Score.Dat"), "0,\"Wine\"\r\n");
  // Only the game's own files, its lock and its replays: the supplied ones stayed in the data
  // folder beside the program.
  EXPECT_EQ(FileNames(folder),
            (std::vector<std::string>{".glimmerhunter.lock", "Score.Dat", "Tmp.Dat", "replays"}));
  EXPECT_EQ(FileNames(folder / "replays").size(), 1u);
  EXPECT_EQ(FileNames(screenshots),
            (std::vector<std::string>{"glimmerhunter-0001.png", "glimmerhunter-0002.png"}));
  EXPECT_EQ(UserFoldersNotItsOwn(wine.prefix()), std::vector<std::string>{});
}

// Whether the window shows the game's picture, the same for a moment: Wine then passes the
// window the keys pressed.
bool ShowsItsPicture(const RunningGame& game) {
  return WaitFor(10.0, [&] {
    auto earlier = game.Picture();
    std::this_thread::sleep_for(300ms);
    auto now = game.Picture();
    return now && earlier == now &&
           now->pixels != std::vector<std::uint32_t>(now->pixels.size(), 0);
  });
}

// Windows puts a window's inside where it is asked to and its frame around that, and the
// place saved is the frame's: starts in a row, fullscreen and back, a fullscreen start left
// with the key, a start at twice the DPI and one back at the usual DPI open the window where
// the first start did (at 192 DPI with the same frame corner) and leave the saved place as it
// was; a place saved above and left of the screen opens with the frame's title bar on it.
TEST(WindowsDesktop, UnderWineTheSavedPlaceStaysThroughStartsFullscreenAndADpiChange) {
  if (GH_SANITIZED) {
    GTEST_SKIP() << "the sanitizer build checks the native code; the normal build runs this";
  }
  ASSERT_FALSE(WindowsPackageFolder().empty()) << "no Windows build in " GH_WINDOWS_BUILD_DIR;
  WineRun wine;
  ScratchDirectory games(std::filesystem::temp_directory_path(), ScratchDirectory::Enter::No);
  const std::string place = "window_width = 700\n"
                            "window_height = 520\n"
                            "window_x = 200\n"
                            "window_y = 100\n";
  const std::string windowed = "fullscreen = false\n" + place;
  // Where a start opens, against the first start's inside.
  enum class Opens { AsTheFirst, Fullscreen, InALargerFrame, AtTheScreensCorner };
  struct Start {
    const char* what;
    int dpi;
    std::string settings; // empty: the file as the start before left it
    Opens opens;
    std::vector<std::string> keys; // into fullscreen or out of it
    std::string kept;              // the settings file after the start
  };
  const Start starts[] = {
      {"a first start", 96, windowed, Opens::AsTheFirst, {}, windowed},
      {"a second start", 96, "", Opens::AsTheFirst, {}, windowed},
      {"a third start", 96, "", Opens::AsTheFirst, {}, windowed},
      {"fullscreen and back", 96, "", Opens::AsTheFirst, {"F11", "F11"}, windowed},
      {"a fullscreen start left",
       96,
       "fullscreen = true\n" + place,
       Opens::Fullscreen,
       {"F11"},
       windowed},
      {"at 192 DPI", 192, "", Opens::InALargerFrame, {"F11", "F11"}, windowed},
      {"back at 96 DPI", 96, "", Opens::AsTheFirst, {}, windowed},
      {"saved above and left of the screen",
       96,
       "fullscreen = false\nwindow_width = 700\nwindow_height = 520\nwindow_x = -4\n"
       "window_y = -23\n",
       Opens::AtTheScreensCorner,
       {},
       "fullscreen = false\nwindow_width = 700\nwindow_height = 520\nwindow_x = 0\n"
       "window_y = 0\n"},
  };
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  const XGeometry fullScreen{0, 0, session.width(), session.height()};
  std::optional<XGeometry> first; // where the first start opened
  int dpi = 96;
  for (const Start& start : starts) {
    SCOPED_TRACE(start.what);
    if (start.dpi != dpi) {
      ASSERT_TRUE(wine.SetDpi(start.dpi));
      dpi = start.dpi;
    }
    if (!start.settings.empty()) {
      wine.WriteSettings(start.settings);
    }
    RunningGame game(session, wine.Command({"--game-dir", games.path().string()}), wine.Setup());
    ASSERT_TRUE(game.ready());
    ASSERT_TRUE(ShowsItsPicture(game));
    const std::optional<XGeometry> opened = game.Geometry();
    ASSERT_TRUE(opened);
    if (!first) {
      // The inside just right of and below the frame's corner at 200,100.
      first = opened;
      EXPECT_EQ(first->width, 700);
      EXPECT_EQ(first->height, 520);
      EXPECT_GT(first->x, 200);
      EXPECT_GT(first->y, 100);
      EXPECT_LT(first->x, 220);
      EXPECT_LT(first->y, 150);
    }
    const auto at = [](const std::optional<XGeometry>& box) {
      return box ? std::to_string(box->x) + "," + std::to_string(box->y) + " " +
                       std::to_string(box->width) + " x " + std::to_string(box->height)
                 : std::string("nowhere");
    };
    std::optional<XGeometry> windowedPlace = opened;
    switch (start.opens) {
    case Opens::AsTheFirst: EXPECT_EQ(opened, first) << at(opened); break;
    case Opens::Fullscreen:
      EXPECT_EQ(opened, fullScreen) << at(opened);
      windowedPlace = first;
      break;
    case Opens::InALargerFrame:
      // The same frame corner, with a taller title bar: the inside further down.
      EXPECT_GE(opened->x, first->x) << at(opened);
      EXPECT_GT(opened->y, first->y) << at(opened);
      break;
    case Opens::AtTheScreensCorner:
      // The frame at the screen's corner: the title bar and the left border on the screen.
      EXPECT_EQ(opened->x, first->x - 200) << at(opened);
      EXPECT_EQ(opened->y, first->y - 100) << at(opened);
      break;
    }
    for (const std::string& key : start.keys) {
      const bool wasFullscreen = game.Geometry() == fullScreen;
      ASSERT_TRUE(game.Key(key));
      ASSERT_TRUE(WaitFor(5.0, [&] { return (game.Geometry() == fullScreen) != wasFullscreen; }))
          << key << ": still at " << at(game.Geometry());
    }
    EXPECT_TRUE(WaitFor(5.0, [&] { return game.Geometry() == windowedPlace; }))
        << "at " << at(game.Geometry()) << " in place of " << at(windowedPlace);
    ASSERT_TRUE(game.Key("alt+F4"));
    ASSERT_TRUE(WaitFor(10.0, [&] { return !game.running(); })) << "alt+F4 did not end it";
    EXPECT_EQ(game.Finish().status, 0);
    EXPECT_EQ(ReadBytes(wine.SettingsFile()), start.kept);
  }
}

// A program of the Windows subsystem gets no console of its own. Started from a command
// prompt (by `start`, which passes it no streams, as Explorer does) its help, its version and
// what it says of a bad command line or a replay it cannot verify go to the prompt's console:
// here Wine's, on a terminal of the test's own (script(1)), whose output the test reads. With
// no display, a message box could not be shown either.
TEST(WindowsDesktop, UnderWineWhatItWritesGoesToTheConsoleOfTheCommandPromptItStartedFrom) {
  if (GH_SANITIZED) {
    GTEST_SKIP() << "the sanitizer build checks the native code; the normal build runs this";
  }
  ASSERT_FALSE(WindowsPackageFolder().empty()) << "no Windows build in " GH_WINDOWS_BUILD_DIR;
  WineRun wine;
  ScratchDirectory scratch(fs::temp_directory_path(), ScratchDirectory::Enter::No);
  struct Case {
    const char* arguments;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"--help", 0, "Usage: glimmerhunter [OPTION]...\r"},
      {"--version", 0, "glimmerhunter 1."},
      {"--bogus", 2, "glimmerhunter: unknown option '--bogus'; try --help\r"},
      {"--verify missing.ghreplay", 2, "glimmerhunter: cannot read missing.ghreplay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const fs::path typescript = scratch.path() / "console.txt";
    ProgramStart start;
    start.executable = "/usr/bin/script";
    start.arguments = {
        "--quiet", "--return", "--command",
        wine.UnderShell(std::string("cmd /c start /wait glimmerhunter.exe ") + c.arguments),
        typescript.string()};
    start.directory = WindowsPackageFolder();
    start.environment = {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", ""}};
    start.timeoutSeconds = 60;
    const ProgramEnd end = RunProgram(start);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, c.status);
    const std::string console = ReadBytes(typescript);
    EXPECT_NE(console.find(c.says), std::string::npos) << console;
  }
}

// Started as from a shortcut or by a file dropped on it, with no console and no streams, the
// program says what is wrong with its command line in a message box, and ends with status 2
// once it is dismissed.
TEST(WindowsDesktop, UnderWineABadCommandLineFromTheDesktopIsSaidInAMessageBox) {
  if (GH_SANITIZED) {
    GTEST_SKIP() << "the sanitizer build checks the native code; the normal build runs this";
  }
  ASSERT_FALSE(WindowsPackageFolder().empty()) << "no Windows build in " GH_WINDOWS_BUILD_DIR;
  WineRun wine;
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  for (const char* argument : {"--bogus", "C:\\users\\Public\\game.ghreplay"}) {
    SCOPED_TRACE(argument);
    ProgramStart start;
    start.executable = GH_WINE_RUN;
    start.arguments = wine.Command({argument});
    start.environment = wine.Setup().environment;
    start.environment.emplace_back("DISPLAY", session.name());
    start.output = OutputTo::DevNull;
    start.errors = OutputTo::DevNull;
    start.timeoutSeconds = 60;
    ChildProgram program(start);
    std::string box;
    ASSERT_TRUE(WaitFor(20.0, [&] {
      box = session.Xdotool("search --onlyvisible --name '^Glimmerhunter$'").value_or("");
      return !box.empty();
    })) << "no message box";
    EXPECT_TRUE(program.Running()) << "it waits for the message to be read";
    ASSERT_TRUE(session.Activate(std::strtoul(box.c_str(), nullptr, 10)));
    ASSERT_TRUE(session.Xdotool("key Return")); // its one button
    const ProgramEnd end = program.Finish();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 2);
  }
}

// Every golden replay, whichever host recorded it, verified by the Windows program's --verify
// to the same frames, ports and files.
TEST(WindowsDesktop, UnderWineEveryGoldenReplayVerifiesAsRecorded) {
  if (GH_SANITIZED) {
    GTEST_SKIP() << "the sanitizer build checks the native code; the normal build runs this";
  }
  ASSERT_FALSE(WindowsPackageFolder().empty()) << "no Windows build in " GH_WINDOWS_BUILD_DIR;
  WineRun wine;
  ASSERT_TRUE(wine.ready());
  ScratchDirectory games(fs::temp_directory_path(), ScratchDirectory::Enter::No);
  const fs::path golden = fs::path(GH_SOURCE_DIR) / "tests/data/replays";
  for (const auto& entry : fs::directory_iterator(golden)) {
    if (entry.path().extension() != ".ghreplay") {
      continue;
    }
    SCOPED_TRACE(entry.path().filename().string());
    ProgramStart start = wine.Under({WindowsProgram().string(), "--game-dir", games.path().string(),
                                     "--verify", entry.path().string()});
    start.timeoutSeconds = 60;
    const ProgramEnd end = RunProgram(start);
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0) << end.output << end.errors;
    EXPECT_NE(end.output.find("first difference: none\r\n"), std::string::npos) << end.output;
  }
}

// The Windows program exports a game's sound to the same bytes as the desktop's, and says
// that its video formats are the desktop's, writing nothing.
TEST(WindowsDesktop, UnderWineExportWritesTheSameWavAndRefusesVideo) {
  if (GH_SANITIZED) {
    GTEST_SKIP() << "the sanitizer build checks the native code; the normal build runs this";
  }
  ASSERT_FALSE(WindowsPackageFolder().empty()) << "no Windows build in " GH_WINDOWS_BUILD_DIR;
  WineRun wine;
  ASSERT_TRUE(wine.ready());
  ScratchDirectory games(fs::temp_directory_path(), ScratchDirectory::Enter::No);
  ScratchDirectory out(fs::temp_directory_path(), ScratchDirectory::Enter::No);
  const std::string replay =
      (fs::path(GH_SOURCE_DIR) / "tests/data/replays/whole-game.ghreplay").string();
  ProgramStart native;
  native.arguments = {"--game-dir", GH_GAME_DIR, "--export", replay,
                      (out.path() / "native.wav").string()};
  ASSERT_EQ(RunProgram(native).status, 0);
  ProgramStart start = wine.Under({WindowsProgram().string(), "--game-dir", games.path().string(),
                                   "--export", replay, (out.path() / "windows.wav").string()});
  start.timeoutSeconds = 60;
  const ProgramEnd exported = RunProgram(start);
  ASSERT_TRUE(exported.exited);
  EXPECT_EQ(exported.status, 0) << exported.errors;
  const std::string sound = ReadBytes(out.path() / "windows.wav");
  EXPECT_GT(sound.size(), 1000000u);
  EXPECT_TRUE(sound == ReadBytes(out.path() / "native.wav"));

  start = wine.Under({WindowsProgram().string(), "--game-dir", games.path().string(), "--export",
                      replay, (out.path() / "clip.webm").string()});
  start.timeoutSeconds = 60;
  const ProgramEnd refused = RunProgram(start);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.errors.find("exporting to WebM is not in this build; it exports .wav only"),
            std::string::npos)
      << refused.errors;
  EXPECT_FALSE(fs::exists(out.path() / "clip.webm"));
}

// The Windows program's golden replay, recorded only when GH_RECORD_GOLDEN_REPLAYS names the
// folder to write it to (tests/data/replays in the source tree): under Wine in a real window,
// played through real key presses straight at the diamond (the rows first) for two of them,
// then up into the wall, a new best score named "Windows" and Exit Game.
//   GH_RECORD_GOLDEN_REPLAYS=$PWD/tests/data/replays build/tests/gh_tests_desktop
//   (with --gtest_filter='WindowsDesktop.RecordUnderWine*')
TEST(WindowsDesktop, RecordUnderWineAGameWithPickupsAndANewBestScore) {
  const char* golden = std::getenv("GH_RECORD_GOLDEN_REPLAYS");
  if (golden == nullptr || *golden == '\0') {
    GTEST_SKIP() << "GH_RECORD_GOLDEN_REPLAYS names no folder";
  }
  ASSERT_FALSE(WindowsPackageFolder().empty()) << "no Windows build in " GH_WINDOWS_BUILD_DIR;
  WineRun wine;
  ScratchDirectory scratch;
  const fs::path folder = scratch.path() / "games";
  fs::create_directory(folder);
  WriteBytes(folder / "Score.Dat", "0,\"\"\r\n");
  const fs::path replay = fs::path(golden) / "windows-game.ghreplay";
  {
    XSession session(1280, 720);
    ASSERT_TRUE(session.ready());
    RunningGame game(session,
                     wine.Command({"--game-dir", folder.string(), "--record", replay.string()}),
                     wine.Setup());
    ASSERT_TRUE(game.ready());
    ASSERT_TRUE(ShowsItsPicture(game));
    ASSERT_TRUE(game.ReachMenu());
    ASSERT_TRUE(game.Key("Return")); // Start Game
    ASSERT_TRUE(WaitFor(10.0, [&] { return ShowsText(game, "Score:"); }));
    std::string heading;
    int pickups = 0;
    std::optional<CellPlace> lastDiamond;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (pickups < 2 && std::chrono::steady_clock::now() < end) {
      auto picture = game.Picture();
      auto face = picture ? FindColour(*picture, kFaceColour) : std::nullopt;
      auto diamond = picture ? FindColour(*picture, kDiamondColour) : std::nullopt;
      if (!face || !diamond) {
        continue;
      }
      if (lastDiamond &&
          (diamond->row != lastDiamond->row || diamond->column != lastDiamond->column)) {
        ++pickups;
      }
      lastDiamond = diamond;
      const std::string want = face->row < diamond->row         ? "Down"
                               : face->row > diamond->row       ? "Up"
                               : face->column < diamond->column ? "Right"
                                                                : "Left";
      if (want != heading) {
        ASSERT_TRUE(game.Key(want));
        heading = want;
      }
    }
    ASSERT_EQ(pickups, 2);
    ASSERT_TRUE(game.Key("Up"));
    ASSERT_TRUE(WaitFor(15.0, [&] { return ShowsText(game, "Enter Your Name:"); }));
    ASSERT_TRUE(game.Key("W i n d o w s Return"));
    ASSERT_TRUE(WaitFor(10.0, [&] { return ShowsText(game, "HighScore"); }));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(game.ReachMenu());
    ASSERT_TRUE(game.Key("Down Down Return")); // Exit Game
    EXPECT_TRUE(WaitFor(10.0, [&] { return !game.running(); })) << "Exit Game did not end it";
    EXPECT_EQ(game.Finish().status, 0);
  }
  wine.Wait();
  EXPECT_NE(ReadBytes(folder / "Score.Dat").find(",\"Windows\"\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(replay)) << replay;
}

// The copyright line of LICENSE, as the player meets it: in the program's properties (its
// version resource, in UTF-16) and in README.txt.
TEST(WindowsPackage, TheProgramsPropertiesAndItsReadmeStateTheCopyrightOfTheLicence) {
  ASSERT_FALSE(WindowsPackageFolder().empty()) << "no Windows build in " GH_WINDOWS_BUILD_DIR;
  const std::string licence = ReadBytes(fs::path(GH_SOURCE_DIR) / "LICENSE");
  const std::size_t start = licence.find("\nCopyright ");
  ASSERT_NE(start, std::string::npos) << licence;
  const std::string copyright =
      licence.substr(start + 1, licence.find('\n', start + 1) - start - 1);
  auto utf16 = [](std::string_view text) {
    std::string wide;
    for (const char c : text) {
      wide += c;
      wide += '\0';
    }
    return wide;
  };
  const std::string program = ReadBytes(WindowsProgram());
  const std::size_t key = program.find(utf16("LegalCopyright"));
  ASSERT_NE(key, std::string::npos);
  // The value follows its key, padded to four bytes.
  const std::string value = program.substr(key, 200);
  EXPECT_NE(value.find(utf16(copyright + "; MIT License")), std::string::npos) << copyright;
  const std::string readme = ReadBytes(WindowsPackageFolder() / "README.txt");
  EXPECT_NE(readme.find("\r\n" + copyright + ".\r\n"), std::string::npos) << readme;
}

} // namespace
} // namespace gh::test
