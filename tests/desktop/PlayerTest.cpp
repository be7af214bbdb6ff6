// What a player meets on the desktop besides the game itself: a report that stays on the
// screen when nobody reads the program's output (with the window's note of its file), a best
// score that survives the window being closed, the window's messages and pointer, and a start
// that fails saying why in a window of the program's own.
// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>

#include "RunningGame.h"
#include "XSession.h"
#include "host/sdl/HelpPanel.h"
#include "host/sdl/MessageLine.h"
#include "host/sdl/Scaling.h"
#include "host/sdl/SdlHostOptions.h"
#include "support/ChildProgram.h"
#include "support/PngFile.h"
#include "support/ScratchDirectory.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
const std::string kReportStart = "File not found in line No line number in module GLIMHUNT";

bool Shows(const RunningGame& game, const std::string& text) {
  auto screen = game.Screen();
  return screen && FindText(ScreenImage(*screen), text).has_value();
}

// Where the program's standard output leads, and whether the report is then shown in the
// window (nobody reads the stream) or written to the stream at once (someone does).
struct OutputCase {
  const char* what;
  OutputTo output;
  bool inWindow;
};

TEST(Player, TheReportStaysInTheWindowWhereNobodyReadsTheOutputAndGoesToAFileOrPipeAtOnce) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  const OutputCase cases[] = {{"/dev/null", OutputTo::DevNull, true},
                              {"a socket", OutputTo::Socket, true},
                              {"a file", OutputTo::File, false},
                              {"a pipe", OutputTo::Pipe, false}};
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunningGame game(session, {},
                     {.output = c.output, .prepare = [](const fs::path& folder) {
                        fs::remove(folder / "Speed.Dat"); // the first game cannot start
                      }});
    ASSERT_TRUE(game.ready());
    ASSERT_TRUE(game.ReachMenu());
    ASSERT_TRUE(game.Key("Return")); // Start Game
    if (!c.inWindow) {
      ASSERT_TRUE(WaitFor(5.0, [&] { return !game.running(); })) << "it did not end at once";
      const ProgramEnd end = game.Finish();
      EXPECT_EQ(end.status, 0);
      EXPECT_TRUE(end.output.starts_with("\r\n" + kReportStart + " at address ")) << end.output;
      EXPECT_TRUE(end.output.ends_with("\r\n")) << end.output;
      EXPECT_EQ(end.output.find("Hit any key"), std::string::npos) << end.output;
      continue;
    }
    ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Hit any key to return to system"); }));
    EXPECT_TRUE(Shows(game, kReportStart));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(game.running()) << "the report waits for a key";
    ASSERT_TRUE(game.Key("x"));
    ASSERT_TRUE(WaitFor(5.0, [&] { return !game.running(); })) << "the key did not end it";
    const ProgramEnd end = game.Finish();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.output, "");
    // The report's lines are on standard error as well, for the session's journal.
    EXPECT_NE(end.errors.find("glimmerhunter: " + kReportStart), std::string::npos) << end.errors;
  }
}

// A new best score (the old one is -1, so any game beats it) is kept with the name as far as
// it was typed when the window is closed at "Enter Your Name:", or the program is told to
// end, as the desktop does when the session ends.
TEST(Player, TheNameEntryClosedByTheWindowOrSigtermKeepsTheScoreAndTheTypedName) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  for (const bool byWindow : {true, false}) {
    SCOPED_TRACE(byWindow ? "Alt+F4 on the window" : "SIGTERM");
    RunningGame game(session, {}, {.prepare = [](const fs::path& folder) {
                       std::ofstream(folder / "Score.Dat", std::ios::binary) << "-1,\"Old\"\r\n";
                     }});
    ASSERT_TRUE(game.ready());
    ASSERT_TRUE(game.ReachMenu());
    ASSERT_TRUE(game.Key("Return"));
    ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Score:"); }));
    ASSERT_TRUE(game.IntoTheWall()); // straight into the wall
    ASSERT_TRUE(WaitFor(15.0, [&] { return Shows(game, "Enter Your Name:"); }));
    ASSERT_TRUE(session.Xdotool("type --delay 60 Ro"));
    ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Enter Your Name: Ro"); }));
    ProgramEnd end;
    if (byWindow) {
      ASSERT_TRUE(game.Key("alt+F4")); // the window manager closes the window
      ASSERT_TRUE(WaitFor(5.0, [&] { return !game.running(); }));
      end = game.Finish();
    } else {
      end = game.Terminate();
    }
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0);
    const std::string best = game.File("Score.Dat");
    EXPECT_TRUE(best.ends_with(",\"Ro\"\r\n")) << best;
    EXPECT_GE(std::atoi(best.c_str()), 0) << best;
  }
}

// The settings file a player's game keeps in its home.
fs::path SettingsIn(const fs::path& folder) {
  return folder / "home/.config/glimmerhunter/settings.ini";
}

void WriteSettings(const fs::path& folder, const std::string& text) {
  fs::create_directories(SettingsIn(folder).parent_path());
  std::ofstream(SettingsIn(folder), std::ios::binary) << text;
}

bool OnScreen(const XGeometry& window, const XSession& session) {
  return window.x >= 0 && window.y >= 0 && window.x + window.width <= session.width() &&
         window.y + window.height <= session.height();
}

// The face's column, as the game last saved it in Tmp.Dat (speed, column, row, ...).
int SavedColumn(const std::string& checkpoint) {
  const auto comma = checkpoint.find(',');
  return comma == std::string::npos ? -1 : std::atoi(checkpoint.c_str() + comma + 1);
}

// The picture as the window shows it with a message (or the note) drawn over it, as the host
// draws it.
XPicture WithMessage(const XPicture& picture, const std::string& text,
                     SDL_Rect (*draw)(SDL_Surface&, const PictureBox&,
                                      std::string_view) = DrawMessage) {
  XPicture drawn = picture;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(drawn.pixels.data(), drawn.width, drawn.height, 32,
                                         drawn.width * 4, SDL_PIXELFORMAT_XRGB8888);
  draw(*surface, PictureBox{0, 0, drawn.width, drawn.height}, text);
  SDL_FreeSurface(surface);
  return drawn;
}

XPicture WithNote(const XPicture& picture, const std::string& text) {
  return WithMessage(picture, text, DrawNote);
}

// A report about a file names the file and its folder under the picture, drawn by the window
// as the message line is: the emulated screen (which the screenshot shows) stays as it was.
TEST(Player, TheReportNamesItsFileAndFolderUnderThePictureAndTheScreenStaysAsItWas) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  RunningGame game(session, {},
                   {.output = OutputTo::DevNull, .prepare = [](const fs::path& folder) {
                      fs::remove(folder / "Speed.Dat"); // the first game cannot start
                    }});
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(game.ReachMenu());
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Hit any key to return to system"); }));
  EXPECT_TRUE(Shows(game, kReportStart));
  ASSERT_TRUE(game.Key("F12"));
  const fs::path saved = game.folder() / "home/Pictures/Glimmerhunter/glimmerhunter-0001.png";
  ASSERT_TRUE(WaitFor(5.0, [&] { return fs::exists(saved); }));
  ASSERT_TRUE(WaitFor(5.0, [&] { return game.Title() == "Glimmerhunter"; }));
  const auto screenshot = ReadPng(saved);
  ASSERT_TRUE(screenshot);
  XPicture screen{640, 480, {}};
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      screen.pixels.push_back(screenshot->Pixel(x, y));
    }
  }
  const std::string note = "the game file Speed.Dat was not found in " + game.folder().string();
  EXPECT_TRUE(WaitFor(2.0, [&] { return game.Picture() == WithNote(screen, note); }))
      << "the window shows the emulated screen with the note over it";
  ASSERT_TRUE(game.Key("x"));
  ASSERT_TRUE(WaitFor(5.0, [&] { return !game.running(); }));
}

// What the window says at the start, over the title picture and in the title bar, for a few
// seconds: the lines of the settings file it ignores, and that there is no sound device (a
// player who started it from the desktop never sees standard error). Then the title picture
// is as it always was.
TEST(Player, AtTheStartTheWindowSaysWhatOfTheSettingsItIgnoresAndThatItPlaysSilent) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  struct Case {
    const char* what;
    const char* settings;
    const char* audio;
    std::string says;
  };
  const Case cases[] = {
      {"no sound device", "volume = 50\n", "nonexistent", "no sound device: playing silent"},
      {"bad lines", "volume = loud\n# mine\ncolour = red\n", "dummy",
       "settings.ini: lines ignored\n"
       "line 1: volume is a whole number from 0 to 100, not 'loud'\n"
       "line 3: unknown setting 'colour'"},
      {"more bad lines than are shown, and no sound", "a\nb\nc\nd\n", "nonexistent",
       "settings.ini: lines ignored\n"
       "line 1: not a 'key = value' line\n"
       "line 2: not a 'key = value' line\n"
       "line 3: not a 'key = value' line\n"
       "and 1 line more\n"
       "no sound device: playing silent"},
      {"nothing to say", "volume = 50\n", "dummy", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningGame game(session, {},
                     {.prepare = [&](const fs::path& folder) { WriteSettings(folder, c.settings); },
                      .environment = {{"SDL_AUDIODRIVER", c.audio}}});
    ASSERT_TRUE(game.ready());
    const auto opened = std::chrono::steady_clock::now();
    // The title bar has the message's lines one after the other.
    std::string inTitle = "Glimmerhunter";
    if (!c.says.empty()) {
      inTitle += " - ";
      for (const char ch : c.says) {
        inTitle += ch == '\n' ? std::string("; ") : std::string(1, ch);
      }
    }
    // What the window shows until its title is the name alone again (or for 3 s).
    std::vector<XPicture> seen;
    std::vector<std::string> titles;
    const bool ended = WaitFor(12.0, [&] {
      titles.push_back(game.Title());
      if (auto picture = game.Picture(); picture && picture->width == 640) {
        seen.push_back(*picture);
      }
      return c.says.empty() ? std::chrono::steady_clock::now() - opened > 3s
                            : titles.back() == "Glimmerhunter";
    });
    ASSERT_TRUE(ended) << titles.back();
    const auto lasted = std::chrono::steady_clock::now() - opened;
    std::this_thread::sleep_for(300ms);
    const auto picture = game.Picture();
    ASSERT_TRUE(picture && picture->width == 640);
    if (c.says.empty()) {
      EXPECT_EQ(std::count(titles.begin(), titles.end(), "Glimmerhunter"),
                static_cast<std::ptrdiff_t>(titles.size()));
      continue;
    }
    EXPECT_EQ(titles.front(), inTitle);
    EXPECT_GE(lasted, 4s) << "long enough to be read";
    EXPECT_LE(lasted, 10s);
    EXPECT_NE(std::find(seen.begin(), seen.end(), WithMessage(*picture, c.says)), seen.end())
        << "not over the picture";
  }
}

// Each window key says what it did over the picture, for two seconds (Paused for as long as
// the pause lasts), and the picture is as it was once the message has gone; the screenshot
// never has it.
TEST(Player, TheWindowKeysSayWhatTheyDidOverThePictureAndNeverInTheScreenshot) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  RunningGame game(session);
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(game.ReachMenu());
  std::this_thread::sleep_for(500ms);
  const auto menu = game.Picture();
  ASSERT_TRUE(menu && menu->width == 640);

  struct KeyCase {
    const char* keys;
    const char* says;
  };
  const KeyCase cases[] = {{"F7", "Muted"},
                           {"F7", "Volume 100% (0 dB)"},
                           {"F8", "Volume 90% (-4 dB)"},
                           {"F8", "Volume 80% (-8 dB)"},
                           {"F9", "Volume 90% (-4 dB)"},
                           {"F12", "screenshot glimmerhunter-0001.png"}};
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.keys);
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(game.Key(c.keys));
    EXPECT_TRUE(WaitFor(2.0, [&] { return game.Picture() == WithMessage(*menu, c.says); }))
        << "no \"" << c.says << "\" over the picture";
    EXPECT_TRUE(WaitFor(4.0, [&] { return game.Picture() == menu; }));
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, 1900ms);
  }
  const auto saved = ReadPng(game.folder() / "home/Pictures/Glimmerhunter/glimmerhunter-0001.png");
  ASSERT_TRUE(saved);
  int differences = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      differences += saved->Pixel(x, y) != menu->At(x, y);
    }
  }
  EXPECT_EQ(differences, 0) << "the screenshot is the picture alone";

  for (const char* key : {"Pause", "F10"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(game.Key(key));
    EXPECT_TRUE(WaitFor(2.0, [&] { return game.Picture() == WithMessage(*menu, "Paused"); }));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(game.Picture(), WithMessage(*menu, "Paused")) << "as long as the pause lasts";
    ASSERT_TRUE(game.Key(key));
    EXPECT_TRUE(WaitFor(2.0, [&] { return game.Picture() == menu; }));
  }
}

// The picture as the window shows it with the help over it, as the host draws it.
XPicture WithHelp(const XPicture& picture, const HelpFolders& folders) {
  XPicture drawn = picture;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(drawn.pixels.data(), drawn.width, drawn.height, 32,
                                         drawn.width * 4, SDL_PIXELFORMAT_XRGB8888);
  DrawHelp(*surface, FitPicture(drawn.width, drawn.height, false), folders);
  SDL_FreeSurface(surface);
  return drawn;
}

// The picture once it has stood still for a moment.
std::optional<XPicture> SteadyPicture(const RunningGame& game) {
  std::optional<XPicture> picture;
  WaitFor(5.0, [&] {
    auto earlier = game.Picture();
    std::this_thread::sleep_for(300ms);
    picture = game.Picture();
    return picture && earlier == picture;
  });
  return picture;
}

// F1 shows the window's keys and the folders the program keeps its replays and screenshots in
// over the picture, which stays as it was, and holds the game until the next key, which the
// game never sees (nor F1 itself: on the title any key goes on to the menu). At the smallest
// window it all still fits, at the glyphs' own size.
TEST(Player, F1ShowsTheKeysAndTheFoldersOverTheHeldGameUntilAKeyTheGameNeverSees) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  struct SizeCase {
    const char* what;
    const char* settings;
    int width, height;
  };
  const SizeCase sizes[] = {
      {"the first start's window", "", 640, 480},
      {"the smallest window", "window_width = 320\nwindow_height = 240\n", 320, 240}};
  for (const SizeCase& size : sizes) {
    SCOPED_TRACE(size.what);
    RunningGame game(session, {}, {.prepare = [&](const fs::path& folder) {
                       WriteSettings(folder, size.settings);
                     }});
    ASSERT_TRUE(game.ready());
    ASSERT_TRUE(WaitFor(5.0, [&] {
      auto geometry = game.Geometry();
      return geometry && geometry->width == size.width && geometry->height == size.height;
    }));
    // Where this program keeps them: the game folder (its current directory, in the build
    // tree) and the pictures folder of its home.
    const HelpFolders folders{(fs::canonical(game.folder()) / "replays").string(),
                              (game.folder() / "home/Pictures/Glimmerhunter").string()};
    std::optional<XPicture> title;
    ASSERT_TRUE(WaitFor(5.0, [&] {
      title = SteadyPicture(game);
      return title && title->pixels != std::vector<std::uint32_t>(title->pixels.size(), 0);
    }));
    const auto trace = game.QuietTrace();

    ASSERT_TRUE(game.Key("F1"));
    EXPECT_TRUE(WaitFor(3.0, [&] { return game.Picture() == WithHelp(*title, folders); }))
        << "no help over the title";
    EXPECT_EQ(game.Title(), "Glimmerhunter - paused");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(game.Picture(), WithHelp(*title, folders)) << "the title went on under the help";
    ASSERT_TRUE(game.Key("x"));
    EXPECT_TRUE(WaitFor(3.0, [&] { return game.Picture() == title; })) << "the help stayed";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(game.Picture(), title) << "F1 or the key that closed the help reached the game";
    EXPECT_EQ(game.Title(), "Glimmerhunter");
    EXPECT_EQ(game.QuietTrace(), trace) << "a sound was played";
  }

  // In play: the face stands still under the help, and Escape, which would end the game,
  // only closes it.
  RunningGame game(session);
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(game.ReachMenu());
  ASSERT_TRUE(game.Key("Return")); // Start Game
  ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Score:"); }));
  ASSERT_TRUE(game.Key("Right"));
  ASSERT_TRUE(WaitFor(5.0, [&] { return SavedColumn(game.File("Tmp.Dat")) > 40; }));
  ASSERT_TRUE(game.Key("F1"));
  ASSERT_TRUE(WaitFor(3.0, [&] { return game.Title() == "Glimmerhunter - paused"; }));
  std::this_thread::sleep_for(300ms);
  const std::string frozen = game.File("Tmp.Dat");
  const auto trace = game.TraceLines();
  const auto held = game.Picture();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(game.File("Tmp.Dat"), frozen);
  EXPECT_EQ(game.TraceLines(), trace);
  EXPECT_EQ(game.Picture(), held);
  ASSERT_TRUE(game.Key("Escape"));
  EXPECT_TRUE(WaitFor(3.0, [&] { return game.Title() == "Glimmerhunter"; }));
  EXPECT_TRUE(WaitFor(3.0, [&] { return SavedColumn(game.File("Tmp.Dat")) > SavedColumn(frozen); }))
      << "the face does not move again";
  EXPECT_TRUE(game.running()) << "Escape reached the game";
}

TEST(Player, ThePointerNeverShowsOverTheFullscreenPictureAndHidesOverTheWindowWhenStill) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  RunningGame game(session);
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(session.MovePointerOver(game.window()));
  if (!session.PointerHiddenOver(game.window())) {
    GTEST_SKIP() << "the X server cannot show the pointer's picture (XFIXES)";
  }
  EXPECT_EQ(session.PointerHiddenOver(game.window()), false) << "it moved just now";
  EXPECT_TRUE(WaitFor(3.0, [&] { return session.PointerHiddenOver(game.window()) == true; }))
      << "still over the window for a second and more";
  ASSERT_TRUE(session.MovePointerOver(game.window()));
  EXPECT_TRUE(WaitFor(1.0, [&] { return session.PointerHiddenOver(game.window()) == false; }));

  ASSERT_TRUE(game.Key("F11"));
  ASSERT_TRUE(WaitFor(5.0, [&] {
    return game.Geometry() == XGeometry{0, 0, kScreenWidth, kScreenHeight};
  }));
  ASSERT_TRUE(session.MovePointerOver(game.window()));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(session.PointerHiddenOver(game.window()), true) << "fullscreen, though it moved";
}

// A remembered window too large and off the screen opens on it; a window left maximised
// opens maximised, and keeps the size it had before for when it is restored; the place it
// was left in is the place it opens in.
TEST(Player, TheRememberedWindowOpensOnTheScreenWhereItWasLeftAndMaximisedAsItWasLeft) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  std::string kept;
  XGeometry placed;
  {
    RunningGame game(session, {}, {.prepare = [](const fs::path& folder) {
                       WriteSettings(folder, "window_width = 3000\n"
                                             "window_height = 2000\n"
                                             "window_x = 5000\n"
                                             "window_y = -400\n");
                     }});
    ASSERT_TRUE(game.ready());
    const auto geometry = game.Geometry();
    ASSERT_TRUE(geometry);
    EXPECT_TRUE(OnScreen(*geometry, session))
        << geometry->x << "," << geometry->y << " " << geometry->width << " x " << geometry->height;
    ASSERT_TRUE(session.Xdotool("windowsize " + std::to_string(game.window()) + " 700 520"));
    ASSERT_TRUE(session.Xdotool("windowmove " + std::to_string(game.window()) + " 200 100"));
    ASSERT_TRUE(WaitFor(5.0, [&] {
      auto now = game.Geometry();
      return now && now->width == 700 && now->height == 520;
    }));
    std::this_thread::sleep_for(300ms);
    placed = *game.Geometry();
    EXPECT_EQ(game.Terminate().status, 0);
    kept = ReadBytes(SettingsIn(game.folder()));
  }
  EXPECT_NE(kept.find("window_width = 700\nwindow_height = 520\n"), std::string::npos) << kept;

  // Opened again: where it was left; then maximised and ended so.
  {
    RunningGame game(session, {},
                     {.prepare = [&](const fs::path& folder) { WriteSettings(folder, kept); }});
    ASSERT_TRUE(game.ready());
    EXPECT_EQ(game.Geometry(), placed) << "not where it was left";
    ASSERT_TRUE(session.Maximise(game.window()));
    ASSERT_TRUE(WaitFor(5.0, [&] { return game.Geometry()->width == kScreenWidth; }));
    EXPECT_EQ(game.Terminate().status, 0);
    kept = ReadBytes(SettingsIn(game.folder()));
  }
  EXPECT_NE(kept.find("window_width = 700\nwindow_height = 520\n"), std::string::npos)
      << "the size before it was maximised: " << kept;
  EXPECT_NE(kept.find("\nmaximized = true\n"), std::string::npos) << kept;
  {
    RunningGame game(session, {},
                     {.prepare = [&](const fs::path& folder) { WriteSettings(folder, kept); }});
    ASSERT_TRUE(game.ready());
    EXPECT_TRUE(WaitFor(5.0, [&] { return session.IsMaximised(game.window()); }));
    EXPECT_TRUE(OnScreen(*game.Geometry(), session));
  }
}

// A machine with no sound card and no sound server (a virtual machine, a desktop whose sound
// server stopped), as SDL finds it with no audio driver asked for: ALSA with no device in
// its configuration, no PulseAudio or PipeWire to reach. The game runs silent and answers.
TEST(Player, WithNoSoundAnywhereTheGameRunsSilentAnswersKeysAndCloses) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  RunningGame game(session, {},
                   {.prepare = {},
                    .environment = {{"SDL_AUDIODRIVER", ""},
                                    {"ALSA_CONFIG_PATH", "/dev/null"},
                                    {"PULSE_SERVER", "unix:/nonexistent/pulse/native"},
                                    {"XDG_RUNTIME_DIR", ""},
                                    {"PIPEWIRE_REMOTE", "/nonexistent/pipewire-0"},
                                    {"JACK_NO_START_SERVER", "1"},
                                    {"AUDIODEV", "/nonexistent/dsp"}}});
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(game.ReachMenu()) << "the title does not answer its key";
  ASSERT_TRUE(game.Key("Down"));
  ASSERT_TRUE(game.Key("alt+F4")); // the window manager closes the window
  ASSERT_TRUE(WaitFor(5.0, [&] { return !game.running(); })) << "closing the window did nothing";
  const ProgramEnd end = game.Finish();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
  EXPECT_NE(end.errors.find("no audio device ("), std::string::npos) << end.errors;
}

// The saved place is the place a start opens at and leaves again unchanged: a windowed start
// that goes fullscreen and back with the key, and a fullscreen start left with the key, come
// back to where the windowed start opened, and each keeps the saved place as it was.
TEST(Player, TheSavedPlaceIsWhereAStartOpensAndWhatItSavesAgainAfterFullscreen) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  const std::string place = "window_width = 700\n"
                            "window_height = 520\n"
                            "window_x = 200\n"
                            "window_y = 100\n";
  struct Case {
    const char* what;
    std::string settings;
    std::string kept; // the settings file after the start
  };
  const Case cases[] = {
      {"a windowed start", "fullscreen = false\n" + place, "fullscreen = false\n" + place},
      {"a fullscreen start", "fullscreen = true\n" + place, "fullscreen = false\n" + place},
  };
  const XGeometry fullScreen{0, 0, kScreenWidth, kScreenHeight};
  std::optional<XGeometry> windowed; // where the windowed start opened
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunningGame game(session, {}, {.prepare = [&](const fs::path& folder) {
                       WriteSettings(folder, c.settings);
                     }});
    ASSERT_TRUE(game.ready());
    if (!windowed) {
      windowed = game.Geometry();
      ASSERT_TRUE(windowed);
      EXPECT_EQ(windowed->width, 700);
      EXPECT_EQ(windowed->height, 520);
      // The frame's corner at 200,100: the inside just right of and below it.
      EXPECT_GE(windowed->x, 200);
      EXPECT_GT(windowed->y, 100);
      EXPECT_LT(windowed->x, 220);
      EXPECT_LT(windowed->y, 150);
      ASSERT_TRUE(game.Key("F11"));
    }
    ASSERT_TRUE(WaitFor(5.0, [&] { return game.Geometry() == fullScreen; }));
    ASSERT_TRUE(game.Key("F11"));
    EXPECT_TRUE(WaitFor(5.0, [&] { return game.Geometry() == windowed; }))
        << "back at " << game.Geometry()->x << "," << game.Geometry()->y;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(game.Geometry(), windowed);
    EXPECT_EQ(game.Terminate().status, 0);
    EXPECT_EQ(ReadBytes(SettingsIn(game.folder())), c.kept);
  }
}

// A start that fails from the desktop (where nobody reads the program's standard error) says
// why in a message window of the program's own: of its process and its class, as the game's
// window is, so that the desktop shows it as the game's. The program waits for it to be read
// and ends with its status once it is dismissed.
TEST(Player, AStartThatFailsFromTheDesktopSaysWhyInAWindowOfTheProgramsOwn) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  RunningGame first(session);
  ASSERT_TRUE(first.ready());
  const std::string gameClass = session.ClassOf(first.window());
  EXPECT_EQ(gameClass, "glimmerhunter glimmerhunter");
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {{"a second copy on the same folder", {}, 1},
                        {"a bad option in a desktop entry", {"--bogus"}, 2},
                        {"a file that is no replay", {"--play", "Speed.Dat"}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramStart start = first.start();
    start.arguments = c.arguments;
    start.output = OutputTo::DevNull;
    start.errors = OutputTo::DevNull;
    start.timeoutSeconds = 30;
    ChildProgram second(start);
    const auto box = session.WindowOf(second.pid(), 10.0);
    ASSERT_TRUE(box) << "no message window of the program's";
    EXPECT_EQ(session.TitleOf(*box), "Glimmerhunter");
    EXPECT_EQ(session.ClassOf(*box), gameClass);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(second.Running()) << "it waits for the message to be read";
    ASSERT_TRUE(session.Activate(*box));
    ASSERT_TRUE(session.Xdotool("key Return")); // its one button
    const ProgramEnd end = second.Finish();
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, c.status);
  }
  EXPECT_TRUE(first.running());
}

} // namespace
} // namespace gh::test
