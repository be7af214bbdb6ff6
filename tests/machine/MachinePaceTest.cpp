// The emulated PC's pace: keyboard polls held to a fixed rate of the host's clock, frames
// presented at most once per display refresh, the window closing the program, and the key
// wait that sleeps between host events without changing the pace.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/PcKeys.h"
#include "host/headless/HeadlessHost.h"
#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/Machine.h"
#include "platform/PcSpeaker.h"
#include "platform/PhysicalMemory.h"
#include "platform/PollUse.h"
#include "platform/ProgramExit.h"
#include "platform/Vga.h"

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

// Seconds of host time that a number of polls take, in a loop that draws at every poll (so
// that no poll is slept through).
double TimeOfDrawingPolls(HeadlessHost& host, Machine& machine, int polls) {
  double start = host.MonotonicSeconds();
  for (int i = 0; i < polls; ++i) {
    machine.vga().DrawCell(1, 1 + i % 80, 'x', 15);
    machine.PacePoll();
  }
  return host.MonotonicSeconds() - start;
}

TEST(MachinePace, ASlowMomentIsCaughtUpButALongStallIsNot) {
  HeadlessHost host;
  Machine machine(host, AtRate(100));
  machine.vga().SetMode(VideoMode::Graphics640x480);
  const auto TimeOfPolls = TimeOfDrawingPolls;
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
  // Out of range or no number: the default pace (at infinity or 1e300 there would be no
  // time between polls, at 1e-5 a day between them).
  const Case cases[] = {{std::nullopt, 100},
                        {"0", 0},
                        {"250", 250},
                        {"12.5", 12.5},
                        {"1", 1},
                        {"10000", 10000},
                        {"-3", 100},
                        {"fast", 100},
                        {"inf", 100},
                        {"1e300", 100},
                        {"1e-5", 100},
                        {"0.5", 100},
                        {"10001", 100},
                        {"nan", 100},
                        {"250 fast", 100},
                        {"", 100}};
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

// The poll (counted from 0) that takes each key, the host's wake-ups, and the host time
// at which the last key was taken.
struct KeyPolls {
  std::vector<long> polls;
  long pollCount = 0;
  std::uint64_t pumps = 0; // host event pumps: one per service
  std::uint64_t wakeUps = 0;
  double lastTakenAt = 0.0;
};

KeyPolls PollForKeys(PollUse use, const std::vector<double>& keyTimes) {
  HeadlessHost host;
  Machine machine(host, AtRate(100));
  for (double at : keyTimes) {
    host.QueueKey(scan::kUp, at);
  }
  KeyPolls result;
  const std::uint64_t pumpsBefore = host.pumpCount();
  for (; result.polls.size() < keyTimes.size() && result.pollCount < 100000; ++result.pollCount) {
    machine.PacePoll(use);
    if (machine.keyboard().Take()) {
      result.polls.push_back(result.pollCount);
      result.lastTakenAt = host.MonotonicSeconds();
    }
  }
  result.pumps = host.pumpCount() - pumpsBefore;
  result.wakeUps = host.wakeUps();
  return result;
}

TEST(MachinePace, AKeyWaitSleepsBetweenHostEventsAndKeepsEveryPollAtItsMoment) {
  // Poll n has its moment at n / 100 s: a key is taken by the first poll at or after it.
  const std::vector<double> keys = {0.495,  1.005,  2.995,  4.995, 7.777,
                                    11.995, 12.001, 12.015, 29.995};
  const std::vector<long> expected = {50, 101, 300, 500, 778, 1200, 1201, 1202, 3000};
  const KeyPolls paced = PollForKeys(PollUse::Paced, keys);
  const KeyPolls waiting = PollForKeys(PollUse::KeyWait, keys);
  EXPECT_EQ(paced.polls, expected);
  EXPECT_EQ(waiting.polls, expected) << "the same pace in a key wait";
  EXPECT_NEAR(waiting.lastTakenAt, 30.0, 1e-6) << "each key on time";
  EXPECT_NEAR(paced.lastTakenAt, 30.0, 1e-6) << "each key on time in a paced loop too";
  // Polls that can show nothing are slept through in either loop, the host's events looked
  // at no more than once a poll: asleep for up to a second at a time, a wake-up or two a
  // second and a few per key.
  for (const KeyPolls* loop : {&paced, &waiting}) {
    EXPECT_LE(loop->pumps, static_cast<std::uint64_t>(loop->pollCount));
    EXPECT_LE(loop->wakeUps, 30u * 2 + keys.size() * 3);
  }
}

TEST(MachinePace, ADrawingInAKeyWaitIsShownAtOnceAndASoundKeepsTheMachineAwake) {
  HeadlessHost host;
  Machine machine(host, AtRate(100));
  machine.vga().SetMode(VideoMode::Graphics640x480);
  host.QueueKey(scan::kDown, 2.0);
  while (!machine.keyboard().Take()) {
    machine.PacePoll(PollUse::KeyWait);
  }
  const double taken = host.MonotonicSeconds();
  machine.vga().DrawCell(3, 3, 'Z', 12);
  machine.Beep();
  machine.PacePoll(PollUse::KeyWait);
  EXPECT_EQ(host.lastPresentSeconds(), taken) << "drawn after a key, shown before the wait";
  EXPECT_EQ(host.lastFrame().Pixel(2 * 8 + 3, 2 * 16 + 8),
            machine.vga().Pixel(2 * 8 + 3, 2 * 16 + 8));
  // While the beep sounds its queue is topped up at every poll; then the machine sleeps.
  const std::uint64_t wakeUps = host.wakeUps();
  while (machine.speaker().sounding() || machine.audio().sounding()) {
    machine.PacePoll(PollUse::KeyWait);
  }
  // The beep lasts its 0.15 s of the machine's time (the host may sleep on past the end, to
  // the moment its device may be released).
  EXPECT_NEAR(machine.seconds() - taken, 0.15, 0.02);
  const double quiet = host.MonotonicSeconds();
  EXPECT_GE(host.wakeUps() - wakeUps, 12u);
  const std::uint64_t wakeUpsQuiet = host.wakeUps();
  while (host.MonotonicSeconds() < quiet + 5.0) {
    machine.PacePoll(PollUse::KeyWait);
  }
  EXPECT_LE(host.wakeUps() - wakeUpsQuiet, 5u * 2);
}

TEST(MachinePace, AClockTickWaitWakesAtEachTickOrAtOnceForAKey) {
  HeadlessHost host;
  Machine machine(host, AtRate(100));
  const std::uint32_t start = machine.clock().Ticks();
  const std::uint64_t wakeUpsBefore = host.wakeUps();
  while (machine.clock().Ticks() - start < 18) {
    machine.IdleUntilTick();
  }
  EXPECT_NEAR(host.MonotonicSeconds(), 18 / Clock::kTicksPerSecond, 1e-6);
  EXPECT_LE(host.wakeUps() - wakeUpsBefore, 19u);
  host.QueueKey(scan::kEnter, 1.2345);
  while (machine.keyboard().Empty()) {
    machine.IdleUntilTick();
  }
  EXPECT_EQ(host.MonotonicSeconds(), 1.2345) << "the key ends the wait as it comes";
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
  host.QueueQuit(2.5); // in a key wait too, as it comes
  try {
    for (;;) {
      machine.PacePoll(PollUse::KeyWait);
    }
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
    EXPECT_NEAR(host.MonotonicSeconds(), 2.5, 0.011);
  }
}

// The machine maps its VGA at A0000h, for every device that writes memory (the title picture,
// a DMA channel).
TEST(MachineMemory, TheMachinesMemoryReachesItsScreen) {
  HeadlessHost host;
  Machine machine(host);
  machine.vga().SetMode(VideoMode::Graphics320x200);
  machine.memory().Write(0xA0000 + 320 * 10 + 20, 42);
  EXPECT_EQ(machine.vga().Pixel(20, 10), 42);
}

} // namespace
} // namespace gh
