// The emulated PC's pace: keyboard polls held to a fixed rate of the host's clock, frames
// presented at most once per display refresh, the window closing the program.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/headless/HeadlessHost.h"
#include "platform/Machine.h"
#include "platform/ProgramExit.h"

namespace gh {
namespace {

MachineOptions AtRate(double pollRate) {
  MachineOptions options;
  options.pollRate = pollRate;
  return options;
}

// Seconds of host time that a number of polls take.
double TimeOfPolls(HeadlessHost& host, Machine& machine, int polls) {
  double start = host.MonotonicSeconds();
  for (int i = 0; i < polls; ++i) {
    machine.PacePoll();
  }
  return host.MonotonicSeconds() - start;
}

TEST(MachinePace, PollsRunAtTheDefaultHundredASecond) {
  HeadlessHost host;
  Machine machine(host, MachineOptions{});
  EXPECT_NEAR(TimeOfPolls(host, machine, 500), 5.0, 0.011);
}

TEST(MachinePace, ASlowMomentIsCaughtUpButALongStallIsNot) {
  HeadlessHost host;
  Machine machine(host, AtRate(100));
  TimeOfPolls(host, machine, 10);
  // A 50 ms stall: the next polls come faster until the pace is back on its deadlines.
  double start = host.MonotonicSeconds();
  host.Advance(0.05);
  TimeOfPolls(host, machine, 100);
  EXPECT_NEAR(host.MonotonicSeconds() - start, 1.0, 0.011);
  // A 3 s stall: no more than a quarter of a second is caught up.
  host.Advance(3.0);
  double afterStall = TimeOfPolls(host, machine, 100);
  EXPECT_GE(afterStall, 0.74);
  EXPECT_LE(afterStall, 1.0);
}

TEST(MachinePace, UnthrottledPollsTakeNoTime) {
  HeadlessHost host;
  Machine machine(host, AtRate(0));
  EXPECT_EQ(TimeOfPolls(host, machine, 10000), 0.0);
  EXPECT_GT(host.pumpCount(), 0u); // still serviced now and then
}

TEST(MachinePace, PollRateComesFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    double rate;
  };
  const Case cases[] = {{std::nullopt, 100}, {"0", 0},    {"250", 250},
                        {"12.5", 12.5},      {"-3", 100}, {"fast", 100}};
  for (const Case& c : cases) {
    HeadlessHost host;
    if (c.value) {
      host.SetEnvironment("GLIMMERHUNTER_POLL_RATE", *c.value);
    }
    EXPECT_EQ(MachineOptions::FromEnvironment(host).pollRate, c.rate) << c.value.value_or("unset");
  }
}

TEST(MachinePace, FramesArePresentedOnlyWhenChangedAndAtMostOncePerRefresh) {
  HeadlessHost host;
  host.SetRefreshRate(60);
  Machine machine(host, AtRate(100));
  machine.vga().SetMode(VideoMode::Graphics640x480);
  TimeOfPolls(host, machine, 10);
  std::uint64_t before = host.presentCount();
  TimeOfPolls(host, machine, 100); // one second, nothing drawn
  EXPECT_EQ(host.presentCount(), before);
  for (int i = 0; i < 100; ++i) { // one second, a change at every poll
    machine.vga().DrawCell(1, 1 + i % 80, 'x', 15);
    machine.PacePoll();
  }
  EXPECT_GE(host.presentCount() - before, 50u);
  EXPECT_LE(host.presentCount() - before, 61u);
  // The last change is on screen after the next poll.
  machine.vga().DrawCell(5, 5, 'Q', 14);
  TimeOfPolls(host, machine, 2);
  EXPECT_EQ(host.lastFrame().Pixel(4 * 8 + 3, 4 * 16 + 8),
            machine.vga().Pixel(4 * 8 + 3, 4 * 16 + 8));
}

TEST(MachinePace, ClosingTheWindowEndsTheProgramWithStatusZero) {
  HeadlessHost host;
  Machine machine(host, AtRate(100));
  host.QueueQuit(0.5);
  try {
    TimeOfPolls(host, machine, 1000);
    FAIL() << "the program went on after the window closed";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
    EXPECT_NEAR(host.MonotonicSeconds(), 0.5, 0.011);
  }
}

} // namespace
} // namespace gh
