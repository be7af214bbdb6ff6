// Records the golden replays that the replay tests play back: the real program in a real
// window (Xvfb with openbox), played through real key presses (xdotool) by a player that reads
// the window's picture. Runs only when GH_RECORD_GOLDEN_REPLAYS names the folder to write them
// to (tests/data/replays in the source tree):
//   GH_RECORD_GOLDEN_REPLAYS=$PWD/tests/data/replays build/tests/gh_tests_desktop
//   (with --gtest_filter='GoldenReplays.*')
// SPDX-License-Identifier: MIT
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>

#include "RunningGame.h"
#include "XSession.h"
#include "host/sdl/MessageLine.h"
#include "host/sdl/Scaling.h"
#include "replay/Replay.h"
#include "replay/ReplayFile.h"
#include "support/ChildProgram.h"
#include "support/ScratchDirectory.h"
#include "support/ScreenReader.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<fs::path> GoldenFolder() {
  const char* folder = std::getenv("GH_RECORD_GOLDEN_REPLAYS");
  if (folder == nullptr || *folder == '\0') {
    return std::nullopt;
  }
  return fs::path(folder);
}

bool Shows(const RunningGame& game, const std::string& text) {
  auto screen = game.Screen();
  return screen && FindText(ScreenImage(*screen), text).has_value();
}

void StartGame(RunningGame& game) {
  ASSERT_TRUE(game.ReachMenu());
  ASSERT_TRUE(game.Key("Return")); // Start Game
  ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Score:"); }));
}

void WaitForTheEnd(RunningGame& game, const fs::path& replay) {
  EXPECT_TRUE(WaitFor(20.0, [&] { return !game.running(); })) << "the program did not end";
  EXPECT_TRUE(fs::exists(replay)) << replay;
}

TEST(GoldenReplays, RecordAWholeGameWithPickupsAndANewBestScore) {
  const auto golden = GoldenFolder();
  if (!golden) {
    GTEST_SKIP() << "GH_RECORD_GOLDEN_REPLAYS names no folder";
  }
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  // GH_GOLDEN_SECONDS makes a longer game, played for that long (under another name), to
  // measure what a replay takes.
  const char* asked = std::getenv("GH_GOLDEN_SECONDS");
  const int seconds = asked ? std::atoi(asked) : 0;
  const int wanted = asked ? 1000000 : 5;
  const fs::path replay = *golden / (asked ? "long-game-" + std::to_string(seconds) + "s.ghreplay"
                                           : "whole-game.ghreplay");
  RunningGame game(session, {"--record", replay.string()});
  ASSERT_TRUE(game.ready());
  StartGame(game);
  // Straight at the diamond, the rows first, for five of them (or for as long as asked); then
  // up into the wall.
  std::string heading;
  int pickups = 0;
  std::optional<CellPlace> lastDiamond;
  const auto end = std::chrono::steady_clock::now() + (asked ? 1s * seconds : 120s);
  while (pickups < wanted && std::chrono::steady_clock::now() < end) {
    auto picture = game.Picture();
    if (!picture) {
      continue;
    }
    auto face = FindColour(*picture, kFaceColour);
    auto diamond = FindColour(*picture, kDiamondColour);
    if (!face || !diamond) {
      continue;
    }
    if (lastDiamond &&
        (diamond->row != lastDiamond->row || diamond->column != lastDiamond->column)) {
      ++pickups;
    }
    lastDiamond = diamond;
    std::string want = face->row < diamond->row         ? "Down"
                       : face->row > diamond->row       ? "Up"
                       : face->column < diamond->column ? "Right"
                                                        : "Left";
    if (want != heading) {
      ASSERT_TRUE(game.Key(want));
      heading = want;
    }
  }
  if (!asked) {
    ASSERT_EQ(pickups, wanted);
  }
  ASSERT_TRUE(game.Key("Up"));
  ASSERT_TRUE(WaitFor(10.0, [&] { return Shows(game, "Enter Your Name:"); }));
  ASSERT_TRUE(game.Key("G o l d e n Return"));
  ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "HighScore"); }));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(game.Key("space"));
  ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Exit Game"); }));
  ASSERT_TRUE(game.Key("Down Down Return")); // Exit Game
  WaitForTheEnd(game, replay);
}

TEST(GoldenReplays, RecordAGameWhoseTrappedErrorIsRetriedThenReported) {
  const auto golden = GoldenFolder();
  if (!golden) {
    GTEST_SKIP() << "GH_RECORD_GOLDEN_REPLAYS names no folder";
  }
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  const fs::path replay = *golden / "trapped-error.ghreplay";
  // No Score.Dat: the game over's read fails with the trap armed, the checkpoint puts the
  // game back, and the second failure ends it with the report.
  RunningGame game(session, {"--record", replay.string()},
                   [](const fs::path& folder) { fs::remove(folder / "Score.Dat"); });
  ASSERT_TRUE(game.ready());
  StartGame(game);
  ASSERT_TRUE(game.Key("Up"));
  // Without a terminal the report goes to standard output and the program ends at once.
  WaitForTheEnd(game, replay);
}

TEST(GoldenReplays, RecordAGameEndedByClosingTheWindow) {
  const auto golden = GoldenFolder();
  if (!golden) {
    GTEST_SKIP() << "GH_RECORD_GOLDEN_REPLAYS names no folder";
  }
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  const fs::path replay = *golden / "window-closed.ghreplay";
  RunningGame game(session, {"--record", replay.string()});
  ASSERT_TRUE(game.ready());
  StartGame(game);
  ASSERT_TRUE(game.Key("Left"));
  std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(game.Key("Down"));
  std::this_thread::sleep_for(600ms);
  ASSERT_TRUE(game.Key("alt+F4"));
  WaitForTheEnd(game, replay);
}

} // namespace
} // namespace gh::test

namespace gh::test {
namespace {

const fs::path kWholeGame = fs::path(GH_SOURCE_DIR) / "tests/data/replays/whole-game.ghreplay";

TEST(ReplayWindow, PlayShowsTheGameAtItsPaceFastForwardsAndLeavesTheFolderAlone) {
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  RunningGame game(session, {"--play", kWholeGame.string()});
  ASSERT_TRUE(game.ready());
  const std::string score = game.File("Score.Dat");
  EXPECT_EQ(game.Title().rfind("Glimmerhunter - replay of ", 0), 0u) << game.Title();
  // The game itself is shown, not the title and menu it was reached by.
  ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Score:"); }));
  // At the recorded pace the face moves some eight cells a second.
  auto face = [&] {
    auto picture = game.Picture();
    return picture ? FindColour(*picture, kFaceColour) : std::nullopt;
  };
  std::optional<CellPlace> first;
  ASSERT_TRUE(WaitFor(3.0, [&] { return (first = face()).has_value(); }));
  std::this_thread::sleep_for(1s);
  const auto later = face();
  ASSERT_TRUE(later);
  const int moved = std::abs(later->row - first->row) + std::abs(later->column - first->column);
  EXPECT_GE(moved, 3) << "the replay stood still";
  EXPECT_LE(moved, 16) << "the replay ran ahead of its pace";
  // Fast-forward runs the rest (some fifteen seconds of play) in a few.
  ASSERT_TRUE(game.Key("f"));
  EXPECT_TRUE(WaitFor(8.0, [&] { return !game.running(); })) << "fast-forward did not end it";
  EXPECT_EQ(game.File("Score.Dat"), score) << "a replay never writes the player's best score";
  EXPECT_FALSE(fs::exists(game.folder() / "Tmp.Dat"));
  EXPECT_FALSE(fs::exists(game.folder() / "replays"));
}

// The replayed game's sound goes to the sound device (SDL's disk driver, a file) as the
// game is shown: the device hears more than silence.
TEST(ReplayWindow, PlayPlaysTheGamesSoundOnTheDevice) {
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  ScratchDirectory scratch(fs::temp_directory_path(), ScratchDirectory::Enter::No);
  const fs::path heard = scratch.path() / "device.raw";
  RunningGame::Setup setup;
  setup.environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", heard.string()}};
  RunningGame game(session, {"--play", kWholeGame.string()}, setup);
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Score:"); }));
  // The first pickups sound within the game's first seconds.
  std::this_thread::sleep_for(4s);
  ASSERT_TRUE(game.Key("f"));
  EXPECT_TRUE(WaitFor(10.0, [&] { return !game.running(); }));
  std::ifstream in(heard, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(bytes.size(), 4096u) << "the device was never opened";
  std::size_t sounding = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
    sounding += std::abs(sample) > 64 ? 1 : 0;
  }
  EXPECT_GT(sounding, 2000u) << "the device heard only silence";
}

// Whether the window shows the message on its line over the picture, as the host draws it
// over any picture: its glyphs white and the rest of its band darkened to a quarter.
bool ShowsMessage(const std::optional<XPicture>& picture, const std::string& text) {
  if (!picture) {
    return false;
  }
  constexpr std::uint32_t kGrey = 0x808080;
  XPicture drawn{picture->width, picture->height,
                 std::vector<std::uint32_t>(picture->pixels.size(), kGrey)};
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(drawn.pixels.data(), drawn.width, drawn.height, 32,
                                         drawn.width * 4, SDL_PIXELFORMAT_XRGB8888);
  const SDL_Rect band = DrawMessage(*surface, FitPicture(drawn.width, drawn.height, false), text);
  SDL_FreeSurface(surface);
  for (int y = band.y; y < band.y + band.h; ++y) {
    for (int x = band.x; x < band.x + band.w; ++x) {
      const std::uint32_t shown = picture->At(x, y);
      const bool glyph = drawn.At(x, y) == 0xFFFFFF;
      if (glyph ? shown != 0xFFFFFF : (shown & 0xC0C0C0) != 0) {
        return false;
      }
    }
  }
  return true;
}

// While fast-forward is on the message line says so; at the end the window says for a couple
// of seconds that the replay played as recorded, and then closes.
TEST(ReplayWindow, PlaySaysFastForwardWhileItIsOnAndAtTheEndThatItPlayedAsRecorded) {
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  RunningGame game(session, {"--play", kWholeGame.string()});
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Score:"); }));
  const std::string title = game.Title();
  EXPECT_FALSE(ShowsMessage(game.Picture(), "Fast-forward"));

  ASSERT_TRUE(game.Key("f"));
  EXPECT_TRUE(WaitFor(2.0, [&] { return ShowsMessage(game.Picture(), "Fast-forward"); }));
  EXPECT_EQ(game.Title(), title + " - Fast-forward");
  ASSERT_TRUE(game.Key("Tab")); // back to the recorded pace
  EXPECT_TRUE(WaitFor(2.0, [&] { return game.Title() == title; })) << game.Title();
  EXPECT_FALSE(ShowsMessage(game.Picture(), "Fast-forward"));

  ASSERT_TRUE(game.Key("f"));
  ASSERT_TRUE(WaitFor(10.0, [&] { return ShowsMessage(game.Picture(), "Played as recorded"); }))
      << "no word at the end";
  const auto said = std::chrono::steady_clock::now();
  EXPECT_TRUE(game.running());
  // Over the game's last screen, not over the menu the program went back to.
  EXPECT_TRUE(Shows(game, "HighScore"));
  EXPECT_FALSE(Shows(game, "Start Game"));
  EXPECT_EQ(game.Title(), title + " - Played as recorded");
  ASSERT_TRUE(WaitFor(6.0, [&] { return !game.running(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - said, 2s) << "closed before it could be read";
  EXPECT_EQ(game.Finish().status, 0);
}

// A replay that goes otherwise than its recording says where, as --verify finds it.
TEST(ReplayWindow, PlaySaysWhereAReplayWentOtherwiseThanRecorded) {
  Replay replay = *DecodeReplay(ReadBytes(kWholeGame)).replay;
  replay.frameChecks[replay.frameChecks.size() / 2] ^= 1;
  const std::string tampered = EncodeReplay(replay);
  std::string difference;
  {
    ScratchDirectory folder;
    CopyGameFolder(folder.path());
    WriteBytes(folder.path() / "tampered.ghreplay", tampered);
    ProgramStart verify;
    verify.arguments = {"--verify", "tampered.ghreplay"};
    verify.directory = folder.path();
    const ProgramEnd verified = RunProgram(verify);
    ASSERT_EQ(verified.status, 1) << verified.output << verified.errors;
    const auto at = verified.output.find("first difference: frame ");
    ASSERT_NE(at, std::string::npos) << verified.output;
    difference = verified.output.substr(at + 18);
    difference.erase(difference.find('\n'));
  }

  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  RunningGame game(session, {"--play", "tampered.ghreplay"}, [&](const fs::path& folder) {
    WriteBytes(folder / "tampered.ghreplay", tampered);
  });
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Score:"); }));
  ASSERT_TRUE(game.Key("f"));
  const std::string verdict = "Not as recorded: " + difference;
  EXPECT_TRUE(WaitFor(10.0, [&] { return ShowsMessage(game.Picture(), verdict); })) << verdict;
  EXPECT_TRUE(WaitFor(6.0, [&] { return !game.running(); }));
}

TEST(ReplayWindow, EscapeStopsAReplayAtOnce) {
  XSession session(1280, 720);
  ASSERT_TRUE(session.ready());
  RunningGame game(session, {"--play", kWholeGame.string()});
  ASSERT_TRUE(game.ready());
  ASSERT_TRUE(WaitFor(5.0, [&] { return Shows(game, "Score:"); }));
  ASSERT_TRUE(game.Key("Escape"));
  EXPECT_TRUE(WaitFor(2.0, [&] { return !game.running(); }));
}

} // namespace
} // namespace gh::test
