// A replay shown on a display plays its game's sound there, in step with the pictures: the
// sound card's stream as the replay determines it, none of it while fast-forward is on, and
// from the moment fast-forward ends on again.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "replay/GameFiles.h"
#include "replay/Replay.h"
#include "replay/ReplayComparison.h"
#include "replay/ReplayFolder.h"
#include "replay/ReplayRun.h"
#include "replay/ReplayWatch.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGoldenFolder = fs::path(GH_SOURCE_DIR) / "tests/data/replays";
const gh::ReplayFolders kGameFiles{GH_GAME_DIR, {}};
constexpr std::uint8_t kTab = 0x0F;

// A display whose time passes only as the replay waits for it; it presses Tab (fast-forward)
// at the display's moments given, and keeps what it was given to play and when.
class SoundDisplay : public gh::Host {
public:
  explicit SoundDisplay(std::vector<double> tabsAt) : tabsAt_(std::move(tabsAt)) {}

  void Present(const gh::FrameView&) override {}
  void PumpEvents(gh::HostInput& input) override {
    if (nextTab_ < tabsAt_.size() && now_ >= tabsAt_[nextTab_]) {
      ++nextTab_;
      input.OnKey(kTab);
    }
  }
  double MonotonicSeconds() override { return now_; }
  void Sleep(double seconds) override { now_ += seconds; }
  bool WaitForEvent(double seconds) override {
    now_ += std::max(seconds, 1e-6); // time passes, as a real clock's does, however short the wait
    return true;
  }
  gh::WallTime LocalTime() override { return {}; }
  std::optional<std::string> Environment(const std::string&) override { return std::nullopt; }
  bool ConsoleIsTerminal() override { return false; }
  void WriteStandardOutput(std::string_view) override {}
  void PlayAudio(const std::int16_t* frames, std::size_t count) override {
    played.insert(played.end(), frames, frames + 2 * count);
    playedAt.push_back(now_);
  }
  void AudioRests() override { restedAt.push_back(now_); }

  std::vector<std::int16_t> played;
  std::vector<double> playedAt; // the display's moment of each piece
  std::vector<double> restedAt;

private:
  std::vector<double> tabsAt_;
  std::size_t nextTab_ = 0;
  double now_ = 0.0;
};

// The shown game's sound pieces, with their moments on the machine's time.
class SoundWatch : public gh::ReplayWatch {
public:
  void Begins(double, const gh::FrameView&) override {}
  bool Frame(double, const gh::FrameView&) override { return true; }
  void Sound(std::uint64_t first, const std::int16_t* frames, std::size_t count) override {
    pieces.push_back({first, std::vector<std::int16_t>(frames, frames + 2 * count)});
  }
  void Ends(double) override {}
  std::vector<std::pair<std::uint64_t, std::vector<std::int16_t>>> pieces;
};

struct Shown {
  SoundDisplay display;
  SoundWatch watch;
};

void Show(const std::string& name, Shown& shown) {
  gh::Replay replay;
  std::string failure;
  ASSERT_TRUE(gh::ReadReplayFile(kGoldenFolder / name, replay, failure)) << failure;
  gh::ReplayOptions options;
  options.watch = &shown.watch;
  gh::ReplayComparison comparison;
  ASSERT_TRUE(gh::RunReplay(replay, kGameFiles, &shown.display, comparison, failure, options))
      << failure;
  EXPECT_TRUE(comparison.agree()) << comparison.firstDifference;
}

TEST(ReplaySound, TheShownGamesSoundIsPlayedOnTheDisplayAsTheCardMadeIt) {
  Shown shown{SoundDisplay({}), {}};
  Show("whole-game.ghreplay", shown);
  std::vector<std::int16_t> card;
  for (const auto& [first, samples] : shown.watch.pieces) {
    card.insert(card.end(), samples.begin(), samples.end());
  }
  ASSERT_GT(card.size(), 48000u); // the game sounds for more than half a second
  EXPECT_TRUE(shown.display.played == card);
  // Each piece as the display's clock reaches its moment: the pictures' pace.
  ASSERT_EQ(shown.display.playedAt.size(), shown.watch.pieces.size());
  const double firstAt = shown.display.playedAt.front();
  const double firstFrame = static_cast<double>(shown.watch.pieces.front().first);
  for (std::size_t i = 0; i < shown.watch.pieces.size(); ++i) {
    const double due = (static_cast<double>(shown.watch.pieces[i].first) - firstFrame) /
                       gh::Host::kAudioStreamRate;
    EXPECT_NEAR(shown.display.playedAt[i] - firstAt, due, 0.06) << "piece " << i;
  }
  // At the game's end the device may go.
  EXPECT_FALSE(shown.display.restedAt.empty());
}

TEST(ReplaySound, FastForwardPlaysSilentAndTheSoundComesBackInStepAfterIt) {
  // Fast-forward from 3 s of the display's time to 4 s (8 s of the game at eight times).
  Shown shown{SoundDisplay({3.0, 4.0}), {}};
  Show("whole-game.ghreplay", shown);
  const SoundDisplay& display = shown.display;
  ASSERT_FALSE(display.playedAt.empty());
  bool before = false, after = false;
  for (const double at : display.playedAt) {
    EXPECT_FALSE(at > 3.0 + 0.06 && at < 4.0) << "sound at " << at << " s in fast-forward";
    before = before || at < 3.0;
    after = after || at > 4.0;
  }
  EXPECT_TRUE(before);
  EXPECT_TRUE(after);
  // The device was let go as fast-forward began.
  bool rested = false;
  for (const double at : display.restedAt) {
    rested = rested || (at >= 3.0 && at < 3.1);
  }
  EXPECT_TRUE(rested);
  // Less was played than the card made: the fast-forwarded stretch is left out.
  std::size_t card = 0;
  for (const auto& [first, samples] : shown.watch.pieces) {
    card += samples.size();
  }
  EXPECT_LT(display.played.size(), card);
}

} // namespace
