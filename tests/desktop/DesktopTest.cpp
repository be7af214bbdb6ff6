// The real program in a real window: fullscreen, pause, F12, control keys and integer scaling.
// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RunningGame.h"
#include "XSession.h"
#include "host/headless/HeadlessHost.h"
#include "support/PngFile.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kBlack = 0x000000;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;

// The menu row whose item is highlighted (drawn in white), or 0.
int HighlightedItem(const PresentedFrame& screen) {
  for (int row = 11; row <= 13; ++row) {
    for (int colour : ReadRowColours(ScreenImage(screen), row)) {
      if (colour == 15) {
        return row;
      }
    }
  }
  return 0;
}

// Whether everything outside the box is black and something inside is not.
bool PictureOnlyIn(const XPicture& picture, const XGeometry& box) {
  bool lit = false;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const bool inside =
          x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
      if (!inside && picture.At(x, y) != kBlack) {
        return false;
      }
      lit = lit || (inside && picture.At(x, y) != kBlack);
    }
  }
  return lit;
}

// The lines added to the trace since an earlier look at it.
std::vector<std::string> Since(const std::vector<std::string>& before,
                               const std::vector<std::string>& now) {
  return {now.begin() + static_cast<std::ptrdiff_t>(std::min(before.size(), now.size())),
          now.end()};
}

// What a stretch of the port trace tells of a sound started: the sound card's commands and
// the transfer's mode and length. The buffer's place (the DMA page and address) and status
// reads depend on the moment and are left out.
std::vector<std::string> SoundStarted(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (line.starts_with("out ") && !line.starts_with("out 0083") &&
        !line.starts_with("out 0002")) {
      kept.push_back(line);
    }
  }
  return kept;
}

// The face's column, as the game last saved it in Tmp.Dat (speed, column, row, ...).
int SavedColumn(const std::string& checkpoint) {
  const auto comma = checkpoint.find(',');
  return comma == std::string::npos ? -1 : std::atoi(checkpoint.c_str() + comma + 1);
}

TEST(Desktop, AltEnterAndF11GoFullscreenAndBackWithoutAKeyReachingTheGame) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  RunningGame game(session);
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(game.ReachMenu());
  const auto traceBefore = game.QuietTrace();
  const auto menu = game.Picture();
  const auto placed = game.Geometry();
  ASSERT_TRUE(menu && placed);
  ASSERT_EQ(HighlightedItem(*game.Screen()), 11) << "Start Game";

  // 960 x 720 is the 4:3 picture on the 16:9 screen, with black bars beside it.
  const XGeometry fullScreen{0, 0, kScreenWidth, kScreenHeight};
  const XGeometry pictureBox{160, 0, 960, 720};
  for (const char* keys : {"alt+Return", "F11"}) {
    ASSERT_TRUE(game.Key(keys));
    EXPECT_TRUE(WaitFor(5.0, [&] { return game.Geometry() == fullScreen; }))
        << keys << ": not fullscreen";
    EXPECT_TRUE(WaitFor(3.0,
                        [&] {
                          auto shown = game.Picture();
                          return shown && shown->width == kScreenWidth &&
                                 PictureOnlyIn(*shown, pictureBox);
                        }))
        << keys << ": the picture does not fill the screen's height between black bars";

    ASSERT_TRUE(game.Key(keys));
    EXPECT_TRUE(WaitFor(5.0, [&] { return game.Geometry() == placed; }))
        << keys << ": the window did not come back to its size and place";
    EXPECT_TRUE(WaitFor(3.0, [&] { return game.Picture() == menu; })) << keys;
  }
  EXPECT_TRUE(game.running());
  EXPECT_EQ(game.QuietTrace(), traceBefore) << "a sound was played";
  EXPECT_EQ(HighlightedItem(*game.Screen()), 11);

  // The same look sees a key that does reach the game.
  ASSERT_TRUE(game.Key("Down"));
  EXPECT_TRUE(WaitFor(3.0, [&] { return HighlightedItem(*game.Screen()) == 12; }));
  EXPECT_GT(game.QuietTrace().size(), traceBefore.size());
}

TEST(Desktop, FocusElsewhereMinimisedOrPauseKeyFreezesThePlayUntilItComesBack) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  RunningGame game(session);
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(game.ReachMenu());
  ASSERT_TRUE(game.Key("Return")); // Start Game
  ASSERT_TRUE(WaitFor(5.0, [&] {
    auto screen = game.Screen();
    return screen && FindText(ScreenImage(*screen), "Score:");
  }));
  ASSERT_TRUE(game.Key("Right"));
  std::string checkpoint;
  ASSERT_TRUE(WaitFor(5.0,
                      [&] {
                        checkpoint = game.File("Tmp.Dat");
                        return SavedColumn(checkpoint) > 40;
                      }))
      << "the face does not move: " << checkpoint;

  const XID other = session.OpenOtherWindow();
  struct Away {
    const char* what;
    std::function<bool()> leave;
    std::function<bool()> back;
  };
  const Away cases[] = {
      {"another window has the keyboard", [&] { return session.Activate(other); },
       [&] { return session.Activate(game.window()); }},
      {"minimised", [&] { return session.Minimise(game.window()); },
       [&] { return session.Activate(game.window()); }},
      {"the Pause key", [&] { return game.Key("Pause"); }, [&] { return game.Key("Pause"); }},
  };
  for (const Away& away : cases) {
    ASSERT_TRUE(away.leave()) << away.what;
    EXPECT_TRUE(WaitFor(3.0, [&] { return game.Title() == "Glimmerhunter - paused"; }))
        << away.what << ": " << game.Title();
    const std::string frozen = game.File("Tmp.Dat");
    const auto trace = game.TraceLines();
    // None while minimised; otherwise once it has settled (a window just brought back may
    // still be drawn again for the window system's exposes).
    std::optional<XPicture> picture = game.Picture();
    WaitFor(2.0, [&] {
      std::this_thread::sleep_for(200ms);
      auto again = game.Picture();
      const bool settled = again == picture;
      picture = again;
      return settled;
    });
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(game.File("Tmp.Dat"), frozen) << away.what;
    EXPECT_EQ(game.TraceLines(), trace) << away.what;
    if (picture) {
      EXPECT_EQ(game.Picture(), picture) << away.what;
    }

    ASSERT_TRUE(away.back()) << away.what;
    EXPECT_TRUE(WaitFor(3.0, [&] { return game.Title() == "Glimmerhunter"; }))
        << away.what << ": " << game.Title();
    std::string resumed;
    EXPECT_TRUE(WaitFor(3.0,
                        [&] {
                          resumed = game.File("Tmp.Dat");
                          return SavedColumn(resumed) != SavedColumn(frozen);
                        }))
        << away.what << ": the face does not move again";
    // It goes on from where it stopped, not from where it would be without the pause.
    EXPECT_GE(SavedColumn(resumed), SavedColumn(frozen) + 1) << away.what;
    EXPECT_LE(SavedColumn(resumed), SavedColumn(frozen) + 2) << away.what;
  }
  EXPECT_TRUE(game.running());
}

// Whether the process has a library of this name mapped.
bool HasMapped(pid_t pid, const std::string& library) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(library) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// libpng is loaded with the first screenshot, not at the start (docs/PERFORMANCE.md).
TEST(Desktop, F12SavesAPngEqualToTheWindowAndTheGameNeverSeesTheKey) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  RunningGame game(session);
  ASSERT_TRUE(game.ready());
  // The title picture (mode 13h, stretched to 640 x 480) once it stands still.
  std::optional<XPicture> title;
  ASSERT_TRUE(WaitFor(5.0, [&] {
    auto earlier = game.Picture();
    std::this_thread::sleep_for(200ms);
    title = game.Picture();
    return title && earlier == title &&
           title->pixels != std::vector<std::uint32_t>(title->pixels.size(), kBlack);
  }));

  const fs::path folder = game.folder() / "home/Pictures/Glimmerhunter";
  struct Shot {
    const char* name;
    std::function<bool()> before;
  };
  const Shot shots[] = {
      {"glimmerhunter-0001.png", [] { return true; }},
      {"glimmerhunter-0002.png", [&] { return game.ReachMenu() && game.QuietTrace().size() > 0; }},
  };
  EXPECT_FALSE(HasMapped(game.pid(), "libpng")) << "libpng loaded before any screenshot";
  for (const Shot& shot : shots) {
    ASSERT_TRUE(shot.before()) << shot.name;
    const auto shown = game.Picture();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width, 640);
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(game.Key("F12"));
    std::optional<RgbImage> saved;
    ASSERT_TRUE(WaitFor(3.0, [&] { return (saved = ReadPng(folder / shot.name)).has_value(); }))
        << shot.name;
    EXPECT_EQ(game.Title(), std::string("Glimmerhunter - screenshot ") + shot.name);
    EXPECT_TRUE(HasMapped(game.pid(), "libpng")) << "and loaded for it";
    ASSERT_EQ(saved->width, 640);
    ASSERT_EQ(saved->height, 480);
    int differences = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        differences += saved->Pixel(x, y) != shown->At(x, y);
      }
    }
    EXPECT_EQ(differences, 0) << shot.name;
    // Two seconds later the title bar is plain again; the game has not moved on (any key
    // would have left the title).
    EXPECT_TRUE(WaitFor(4.0, [&] { return game.Title() == "Glimmerhunter"; }));
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, 1900ms);
    EXPECT_EQ(game.Picture(), shown) << shot.name;
  }
}

TEST(Desktop, CtrlAAndShiftTabInTheMenuPlayTheTickAsAnyKeyDoes) {
  XSession session(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(session.ready());
  RunningGame game(session);
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(game.ReachMenu());
  auto trace = game.QuietTrace();
  ASSERT_TRUE(game.Key("x"));
  auto now = game.QuietTrace();
  const auto tick = SoundStarted(Since(trace, now));
  ASSERT_FALSE(tick.empty()) << "x played nothing";
  for (const char* keys : {"ctrl+a", "shift+Tab", "ctrl+z"}) {
    trace = now;
    ASSERT_TRUE(game.Key(keys));
    now = game.QuietTrace();
    EXPECT_EQ(SoundStarted(Since(trace, now)), tick) << keys;
  }
  EXPECT_EQ(HighlightedItem(*game.Screen()), 11);
}

TEST(Desktop, IntegerScalingAt1920x1080ShowsThePictureAt1280x960Centred) {
  XSession session(1920, 1080);
  ASSERT_TRUE(session.ready());
  RunningGame game(session, {"--fullscreen", "--integer-scale"});
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(WaitFor(5.0, [&] { return game.Geometry() == XGeometry{0, 0, 1920, 1080}; }));

  // The title (mode 13h) and then the menu (mode 12h): each window pixel inside 1280 x 960 at
  // (320, 60) is the screenshot's pixel at half its place, and all around is black.
  const fs::path folder = game.folder() / "home/Pictures/Glimmerhunter";
  std::optional<XPicture> shown;
  for (const char* name : {"glimmerhunter-0001.png", "glimmerhunter-0002.png"}) {
    const auto before = shown;
    ASSERT_TRUE(WaitFor(10.0,
                        [&] {
                          // Once the last screenshot's message has gone.
                          const bool plain = game.Title() == "Glimmerhunter";
                          auto earlier = game.Picture();
                          std::this_thread::sleep_for(300ms);
                          shown = game.Picture();
                          return plain && shown && earlier == shown && shown != before &&
                                 PictureOnlyIn(*shown, XGeometry{320, 60, 1280, 960});
                        }))
        << name << ": no picture at twice the size, centred";
    ASSERT_TRUE(game.Key("F12"));
    std::optional<RgbImage> saved;
    ASSERT_TRUE(WaitFor(3.0, [&] { return (saved = ReadPng(folder / name)).has_value(); })) << name;
    int differences = 0;
    for (int y = 0; y < 1080; ++y) {
      for (int x = 0; x < 1920; ++x) {
        const bool inside = x >= 320 && x < 1600 && y >= 60 && y < 1020;
        const std::uint32_t expected = inside ? saved->Pixel((x - 320) / 2, (y - 60) / 2) : kBlack;
        differences += shown->At(x, y) != expected;
      }
    }
    EXPECT_EQ(differences, 0) << name;
    ASSERT_TRUE(game.Key("x")); // on to the menu
  }
}

} // namespace
} // namespace gh::test
