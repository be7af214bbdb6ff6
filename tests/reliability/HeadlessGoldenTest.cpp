// Every golden replay shown on the headless host, as a window shows one, to the same frames,
// ports and files as recorded; and the headless host's own golden game, recorded on demand
// (GH_RECORD_GOLDEN_REPLAYS names the folder to write it to, tests/data/replays in the source
// tree):
//   GH_RECORD_GOLDEN_REPLAYS=$PWD/tests/data/replays build/tests/gh_tests_reliability
//   (with --gtest_filter='HeadlessGolden.Record*')
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/Program.h"
#include "host/Host.h"
#include "host/headless/HeadlessHost.h"
#include "platform/Machine.h"
#include "platform/Vga.h"
#include "replay/GameRecorder.h"
#include "replay/OutputTracker.h"
#include "replay/RecordingHost.h"
#include "replay/Replay.h"
#include "replay/ReplayComparison.h"
#include "replay/ReplayFolder.h"
#include "replay/ReplayRun.h"
#include "replay/WatchedDosFiles.h"
#include "support/ScratchDirectory.h"
#include "support/ScreenReader.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGoldenFolder = fs::path(GH_SOURCE_DIR) / "tests/data/replays";

std::vector<fs::path> GoldenReplays() {
  std::vector<fs::path> replays;
  for (const auto& entry : fs::directory_iterator(kGoldenFolder)) {
    if (entry.path().extension() == ".ghreplay") {
      replays.push_back(entry.path());
    }
  }
  std::sort(replays.begin(), replays.end());
  return replays;
}

// The golden replays of every host: the window's three, and one each recorded in the browser,
// on the headless host and by the Windows program under Wine.
TEST(HeadlessGolden, EveryGoldenReplayIsThere) {
  for (const char* name :
       {"whole-game.ghreplay", "trapped-error.ghreplay", "window-closed.ghreplay",
        "browser-game.ghreplay", "headless-game.ghreplay", "windows-game.ghreplay"}) {
    EXPECT_TRUE(fs::is_regular_file(kGoldenFolder / name)) << name;
  }
}

TEST(HeadlessGolden, EveryGoldenReplayShownOnTheHeadlessHostPlaysAsRecorded) {
  for (const fs::path& file : GoldenReplays()) {
    SCOPED_TRACE(file.filename().string());
    gh::Replay replay;
    std::string failure;
    ASSERT_TRUE(gh::ReadReplayFile(file, replay, failure)) << failure;
    gh::ScratchDirectory folder;
    gh::test::CopyGameFolder(folder.path());
    gh::HeadlessHost display;
    gh::ReplayComparison comparison;
    ASSERT_TRUE(gh::RunReplay(replay, {folder.path(), {}}, &display, comparison, failure))
        << failure;
    const std::string described = gh::DescribeComparison(comparison);
    EXPECT_TRUE(comparison.agree()) << described;
    EXPECT_NE(described.find("first difference: none\n"), std::string::npos) << described;
    // The game was shown there, at its recorded pace on the host's clock.
    EXPECT_TRUE(display.HasPresented());
    EXPECT_GE(display.MonotonicSeconds(), 0.5) << "shown at no pace at all";
  }
}

// --- The headless host's golden game ---

constexpr std::uint8_t kEnter = 0x1C;
constexpr std::uint8_t kUp = 0x48;
constexpr std::uint8_t kDown = 0x50;
constexpr std::uint8_t kLeft = 0x4B;
constexpr std::uint8_t kRight = 0x4D;
constexpr char32_t kFace = 0x02;
constexpr char32_t kDiamond = 0x04;
// How often a player waiting on a screen looks at it again, on the host's clock.
constexpr double kLookSeconds = 0.1;

struct Cell {
  int row = 0, column = 0;
  bool operator==(const Cell&) const = default;
};

std::optional<Cell> FindGlyph(const gh::test::ScreenImage& image, char32_t code) {
  for (int row = 3; row <= 27; ++row) {
    for (int column = 2; column <= 79; ++column) {
      if (gh::test::ReadCell(image, row, column).code == code) {
        return Cell{row, column};
      }
    }
  }
  return std::nullopt;
}

// A player on the headless host with scripted keys, each typed a tenth of a second after the
// one before: any key at the title, Start Game, straight at the diamond (the rows first) for
// two of them, then up into the wall, "Headless" as the name of the new best score, a key at
// the HighScore screen and Exit Game. It looks at the machine's screen at every pump and
// every wait.
class GoldenPlayer : public gh::HeadlessHost {
public:
  static constexpr int kPickups = 2;

  void Watch(const gh::Vga& vga) { vga_ = &vga; }
  void PumpEvents(gh::HostInput& input) override {
    Look();
    HeadlessHost::PumpEvents(input);
  }
  bool WaitForEvent(double seconds) override {
    Look();
    if (pendingEvents() == 0) {
      QueueWake(MonotonicSeconds() + kLookSeconds); // a key wait runs on until looked at again
    }
    return HeadlessHost::WaitForEvent(seconds);
  }
  int pickups() const { return pickups_; }
  bool choseExit() const { return choseExit_; }

private:
  void Type(std::uint8_t scanCode) { QueueKey(scanCode, NextKeyAt()); }
  void TypeText(char c) { QueueCharacter(static_cast<unsigned char>(c), NextKeyAt()); }
  double NextKeyAt() {
    lastKeyAt_ = std::max(MonotonicSeconds(), lastKeyAt_) + 0.1;
    return lastKeyAt_;
  }

  void Look() {
    if (vga_ == nullptr || vga_->mode() == gh::VideoMode::StartUp || pendingEvents() > 1) {
      return;
    }
    if (vga_->mode() == gh::VideoMode::Graphics320x200) {
      Once("title", [&] { TypeText(' '); });
      return;
    }
    const gh::test::ScreenImage image(*vga_);
    if (gh::test::FindText(image, "Enter Your Name:")) {
      Once("name", [&] {
        for (char c : std::string("Headless")) {
          TypeText(c);
        }
        Type(kEnter);
      });
    } else if (gh::test::FindText(image, "HighScore")) {
      Once("highscore", [&] { TypeText(' '); });
    } else if (gh::test::FindText(image, "Start Game")) {
      if (!started_) {
        Once("menu", [&] { Type(kEnter); });
      } else {
        Once("exit", [&] {
          Type(kDown);
          Type(kDown);
          Type(kEnter);
          choseExit_ = true;
        });
      }
    } else if (gh::test::ReadCell(image, 2, 1).code == 0xC9) {
      started_ = true;
      Steer(image);
    }
  }

  void Steer(const gh::test::ScreenImage& image) {
    const auto face = FindGlyph(image, kFace);
    const auto diamond = FindGlyph(image, kDiamond);
    if (!face || !diamond) {
      return;
    }
    if (lastDiamond_ && !(*diamond == *lastDiamond_)) {
      ++pickups_;
    }
    lastDiamond_ = diamond;
    std::uint8_t want = kUp;
    if (pickups_ < kPickups) {
      want = face->row < diamond->row         ? kDown
             : face->row > diamond->row       ? kUp
             : face->column < diamond->column ? kRight
                                              : kLeft;
    }
    if (want != heading_) {
      Type(want);
      heading_ = want;
    }
  }

  template <typename Action> void Once(const std::string& what, Action action) {
    if (std::find(done_.begin(), done_.end(), what) == done_.end()) {
      done_.push_back(what);
      action();
    }
  }

  const gh::Vga* vga_ = nullptr;
  std::vector<std::string> done_;
  bool started_ = false;
  bool choseExit_ = false;
  std::uint8_t heading_ = 0;
  std::optional<Cell> lastDiamond_;
  int pickups_ = 0;
  double lastKeyAt_ = 0.0;
};

TEST(HeadlessGolden, RecordAGameWithPickupsAndANewBestScore) {
  const char* golden = std::getenv("GH_RECORD_GOLDEN_REPLAYS");
  if (golden == nullptr || *golden == '\0') {
    GTEST_SKIP() << "GH_RECORD_GOLDEN_REPLAYS names no folder";
  }
  gh::ScratchDirectory folder;
  gh::test::CopyGameFolder(folder.path());
  GoldenPlayer player;
  player.SetAudioRate(48000);
  player.PlayAudioOnDevice();
  player.SetLocalTime({0, 31, 7, 25});
  std::vector<gh::Replay> replays;
  gh::OutputTracker tracker;
  gh::RecordingHost recorder(player, tracker, {"GLIMMERHUNTER_PORT_TRACE"});
  gh::WatchedDosFiles files(tracker);
  gh::GameRecorder games(recorder, tracker, {folder.path(), {}}, "headless",
                         [&](const gh::Replay& replay) { replays.push_back(replay); });
  gh::Machine machine(recorder, gh::MachineOptions::FromEnvironment(recorder), files);
  recorder.Attach(machine);
  machine.ports().Watch(&tracker);
  player.Watch(machine.vga());
  gh::RunProgram(machine, &games);
  machine.ports().Watch(nullptr);

  ASSERT_TRUE(player.choseExit()) << "the player never came back to the menu";
  ASSERT_EQ(replays.size(), 1u);
  const gh::Replay& replay = replays.front();
  EXPECT_GE(replay.result.score, GoldenPlayer::kPickups);
  EXPECT_EQ(gh::test::ReadBytes(folder.path() / "Score.Dat"),
            std::to_string(replay.result.score) + ",\"Headless\"\r\n");
  std::string failure;
  ASSERT_TRUE(gh::WriteReplayFile(fs::path(golden) / "headless-game.ghreplay", replay, failure))
      << failure;
}

} // namespace
