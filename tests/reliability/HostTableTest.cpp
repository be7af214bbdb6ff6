// The golden whole game's inputs, played live on hosts that sleep, pump, refresh, sound and
// stall each in their own way: the machine keeps its own time, so each host gives the same
// frames' checks, port trace, files and score, bit for bit, and a stall long enough to be a
// time skip is one in the recording and the same on its replay.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WholeGame.h"
#include "game/Program.h"
#include "host/Host.h"
#include "host/headless/HeadlessHost.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "replay/GameRecorder.h"
#include "replay/OutputTracker.h"
#include "replay/RecordingHost.h"
#include "replay/Replay.h"
#include "replay/ReplayComparison.h"
#include "replay/ReplayFile.h"
#include "replay/ReplayFolder.h"
#include "replay/ReplayRun.h"
#include "replay/WatchedDosFiles.h"
#include "support/ScratchDirectory.h"

namespace {

namespace fs = std::filesystem;

// How a host of the table differs from a plain one.
struct Knobs {
  const char* what;
  enum class Sleeps : std::uint8_t { Exact, Early, Late, Coarse } sleeps = Sleeps::Exact;
  // The host takes its window system's events into its own queue while it sleeps or waits,
  // not when the machine pumps; the pump hands over what is in that queue.
  bool fetchesElsewhere = false;
  double refreshHz = 0.0; // the host puts the latest frame on its screen at this rate
  int audioRate = 48000;  // 0: no audio device
  double audioClock = 1.0;
  std::size_t burst = 1; // events come from the window system this many at once
  double stallSeconds = 0.0;
  std::uint64_t stallAtPoll = 0;
};

// A headless host that hands the machine each event of a timeline at its poll, with the
// behaviour the knobs give it. Its window system queues the events ahead of their polls
// (a burst at a time), so that it always has one waiting and the machine looks at every
// poll; the pump hands over those whose poll has come.
class TableHost : public gh::HeadlessHost {
public:
  TableHost(const Knobs& knobs, const gh::Replay& game)
      : knobs_(knobs), timeOfDay_(game.start.timeOfDay), lastPoll_(game.inputs.polls) {
    for (const gh::ReplayEvent& event : game.inputs.events) {
      system_.push_back(event);
    }
    for (const gh::EnvironmentRead& read : game.start.environment) {
      if (read.value) {
        SetEnvironment(read.name, *read.value);
      }
    }
    SetConsoleIsTerminal(game.start.terminal);
    SetAudioRate(knobs.audioRate);
    PlayAudioOnDevice(knobs.audioClock);
  }

  void Attach(const gh::Machine& machine) { machine_ = &machine; }
  // The game is over and recorded: the window is closed at the next pump.
  void Finished() { finished_ = true; }
  std::uint64_t screenUpdates() const { return screenUpdates_; }

  // The time of day as the game first read it (the machine runs its clock on from there).
  gh::WallTime LocalTime() override { return timeOfDay_; }
  void PumpEvents(gh::HostInput& input) override {
    if (knobs_.stallAtPoll != 0 && !stalled_ && Poll() >= knobs_.stallAtPoll) {
      stalled_ = true;
      Advance(knobs_.stallSeconds); // the host stops for a while here: no poll meanwhile
    }
    if (!knobs_.fetchesElsewhere) {
      Fetch();
    }
    while (!queue_.empty() && queue_.front().poll <= Poll()) {
      Deliver(queue_.front(), input);
      queue_.pop_front();
    }
    if (QuitDue()) {
      input.OnQuit();
    }
  }
  void Sleep(double seconds) override {
    if (knobs_.fetchesElsewhere) {
      Fetch();
    }
    HeadlessHost::Sleep(Slept(seconds));
    Refresh();
  }
  bool WaitForEvent(double seconds) override {
    if (knobs_.fetchesElsewhere) {
      Fetch();
    }
    if (!queue_.empty() || !system_.empty() || QuitDue()) {
      return true;
    }
    const bool waiting = HeadlessHost::WaitForEvent(Slept(seconds));
    Refresh();
    return waiting;
  }
  void Present(const gh::FrameView& frame) override {
    HeadlessHost::Present(frame);
    if (knobs_.refreshHz <= 0.0) {
      ++screenUpdates_; // a host without a refresh of its own shows each frame as it comes
    } else {
      pendingFrame_ = true;
    }
  }

private:
  std::uint64_t Poll() const { return machine_ == nullptr ? 0 : machine_->polls(); }
  // The window is closed once the game is recorded, or when the run goes on well past the
  // recording's polls (it went otherwise).
  bool QuitDue() const {
    return (finished_ && queue_.empty() && system_.empty()) || Poll() > lastPoll_ + 1000;
  }
  // Moves the window system's next burst into the host's queue once the queue is empty.
  void Fetch() {
    if (!queue_.empty()) {
      return;
    }
    for (std::size_t i = 0; i < knobs_.burst && !system_.empty(); ++i) {
      queue_.push_back(system_.front());
      system_.pop_front();
    }
  }
  double Slept(double seconds) const {
    switch (knobs_.sleeps) {
    case Knobs::Sleeps::Exact: return seconds;
    case Knobs::Sleeps::Early: return seconds * 0.4;
    case Knobs::Sleeps::Late: return seconds + 0.003;
    case Knobs::Sleeps::Coarse: return std::ceil(seconds / 0.0156) * 0.0156;
    }
    return seconds;
  }
  void Refresh() {
    if (knobs_.refreshHz <= 0.0) {
      return;
    }
    const auto tick = static_cast<std::uint64_t>(MonotonicSeconds() * knobs_.refreshHz);
    if (tick != lastTick_ && pendingFrame_) {
      ++screenUpdates_;
      pendingFrame_ = false;
    }
    lastTick_ = tick;
  }
  static void Deliver(const gh::ReplayEvent& event, gh::HostInput& input) {
    switch (event.kind) {
    case gh::ReplayEvent::Kind::Text: input.OnText(event.codePoint); break;
    case gh::ReplayEvent::Kind::Key: input.OnKey(event.scanCode); break;
    case gh::ReplayEvent::Kind::KeyCode: input.OnKeyCode(event.character, event.scanCode); break;
    case gh::ReplayEvent::Kind::Break: input.OnBreak(event.ctrlC); break;
    case gh::ReplayEvent::Kind::Quit: input.OnQuit(); break;
    }
  }

  const Knobs& knobs_;
  gh::WallTime timeOfDay_;
  std::uint64_t lastPoll_;
  const gh::Machine* machine_ = nullptr;
  std::deque<gh::ReplayEvent> system_; // not yet taken by the host
  std::deque<gh::ReplayEvent> queue_;  // taken, for the machine's pumps
  bool stalled_ = false;
  bool finished_ = false;
  bool pendingFrame_ = false;
  std::uint64_t lastTick_ = 0;
  std::uint64_t screenUpdates_ = 0;
};

gh::Replay GoldenWholeGame() {
  gh::Replay replay;
  std::string failure;
  EXPECT_TRUE(gh::ReadReplayFile(fs::path(GH_SOURCE_DIR) / "tests/data/replays/whole-game.ghreplay",
                                 replay, failure))
      << failure;
  return replay;
}

// The game played live on a host of the table, recorded as the program records.
struct LiveRun {
  std::vector<gh::Replay> replays;
  std::uint64_t screenUpdates = 0;
};

// The game's folder as the recorded game began: its data files as they were.
void StartFilesOf(const gh::Replay& game, gh::test::GameFolder& folder) {
  folder.Reset();
  for (const gh::ReplayFile& file : game.startFiles) {
    if (file.contents) {
      gh::test::WriteBytes(folder.path() / file.name, *file.contents);
    } else {
      fs::remove(folder.path() / file.name);
    }
  }
}

LiveRun PlayLive(const Knobs& knobs, const gh::Replay& game, gh::test::GameFolder& folder) {
  StartFilesOf(game, folder);
  LiveRun run;
  TableHost host(knobs, game);
  gh::OutputTracker tracker;
  gh::RecordingHost recorder(host, tracker);
  gh::WatchedDosFiles files(tracker);
  gh::GameRecorder games(recorder, tracker, {folder.path(), {}}, "headless",
                         [&](const gh::Replay& replay) {
                           run.replays.push_back(replay);
                           host.Finished();
                         });
  gh::Machine machine(recorder, gh::MachineOptions::FromEnvironment(recorder), files);
  recorder.Attach(machine);
  host.Attach(machine);
  machine.ports().Watch(&tracker);
  gh::RunProgram(machine, &games);
  machine.ports().Watch(nullptr);
  run.screenUpdates = host.screenUpdates();
  return run;
}

using Sleeps = Knobs::Sleeps;
const Knobs kHosts[] = {
    {"a plain host"},
    {"sleeps that end early", Sleeps::Early},
    {"sleeps that end late", Sleeps::Late},
    {"sleeps in coarse steps", Sleeps::Coarse},
    {"events fetched while sleeping", Sleeps::Exact, true},
    {"a display at 30 Hz", Sleeps::Exact, false, 30.0},
    {"a display at 60 Hz", Sleeps::Exact, false, 60.0},
    {"a display at 144 Hz", Sleeps::Exact, false, 144.0},
    {"a display at 240 Hz", Sleeps::Exact, false, 240.0},
    {"no audio device", Sleeps::Exact, false, 0.0, 0},
    {"22,050 Hz running 5 % fast", Sleeps::Exact, false, 0.0, 22050, 1.05},
    {"22,050 Hz running 5 % slow", Sleeps::Exact, false, 0.0, 22050, 0.95},
    {"44,100 Hz running 5 % fast", Sleeps::Exact, false, 0.0, 44100, 1.05},
    {"44,100 Hz running 5 % slow", Sleeps::Exact, false, 0.0, 44100, 0.95},
    {"48,000 Hz running 5 % fast", Sleeps::Exact, false, 0.0, 48000, 1.05},
    {"48,000 Hz running 5 % slow", Sleeps::Exact, false, 0.0, 48000, 0.95},
    {"events in bursts of four", Sleeps::Exact, false, 0.0, 48000, 1.0, 4},
    {"a 50 ms stall, caught up", Sleeps::Exact, false, 0.0, 48000, 1.0, 1, 0.05, 900},
    {"late sleeps, coarse display, slow device, bursts", Sleeps::Late, true, 30.0, 44100, 0.95, 3},
};

TEST(HostTableTest, EveryHostGivesTheGoldenGamesFramesPortsFilesAndScore) {
  const gh::Replay golden = GoldenWholeGame();
  ASSERT_FALSE(golden.inputs.events.empty());
  ASSERT_TRUE(golden.inputs.skips.empty()) << "the golden game has no stall";
  gh::test::GameFolder folder;
  for (const Knobs& knobs : kHosts) {
    SCOPED_TRACE(knobs.what);
    const LiveRun run = PlayLive(knobs, golden, folder);
    ASSERT_EQ(run.replays.size(), 1u);
    const gh::Replay& live = run.replays.front();
    EXPECT_EQ(live.inputs.events, golden.inputs.events);
    EXPECT_EQ(live.inputs.skips, golden.inputs.skips) << "no time skip";
    EXPECT_EQ(live.frameChecks, golden.frameChecks) << "the same frames, each on its own moment";
    EXPECT_EQ(live.result, golden.result) << "the same port trace, files and score";
    EXPECT_GT(run.screenUpdates, 0u);
  }
}

// A stall the machine does not catch up is a time skip at the poll that noticed it: the
// game then goes on otherwise (its clock moved as a real PC's would), and its replay plays
// the same skip to the same frames.
TEST(HostTableTest, AStallIsATimeSkipInTheRecordingAndTheSameOnItsReplay) {
  const gh::Replay golden = GoldenWholeGame();
  gh::test::GameFolder folder;
  for (const double stall : {0.3, 0.7, 2.0}) {
    SCOPED_TRACE(stall);
    Knobs knobs{"a stall"};
    knobs.stallSeconds = stall;
    knobs.stallAtPoll = 900;
    const LiveRun run = PlayLive(knobs, golden, folder);
    ASSERT_EQ(run.replays.size(), 1u);
    const gh::Replay& live = run.replays.front();
    ASSERT_EQ(live.inputs.skips.size(), 1u);
    // Noticed as the poll after the one whose pump the host stalled in begins.
    EXPECT_EQ(live.inputs.skips.front().poll, 901u);
    // The stall and at most a poll's period on top of it.
    EXPECT_GE(live.inputs.skips.front().seconds(), stall);
    EXPECT_LE(live.inputs.skips.front().seconds(), stall + 0.011);
    EXPECT_EQ(live.inputs.events, golden.inputs.events) << "the keys at their polls";

    StartFilesOf(golden, folder);
    gh::ReplayComparison comparison;
    std::string failure;
    ASSERT_TRUE(gh::RunReplay(live, {folder.path(), {}}, nullptr, comparison, failure)) << failure;
    EXPECT_TRUE(comparison.agree()) << gh::DescribeComparison(comparison);
  }
}

} // namespace
