// The console's keyboard, clock, random-number and ending services on the headless host.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/PcKeys.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/ProgramExit.h"
#include "platform/Vga.h"
#include "runtime/Console.h"
#include "runtime/FileChannels.h"
#include "runtime/RuntimeError.h"
#include "support/TestMachine.h"

namespace gh {
namespace {

using namespace test;

using namespace std::string_literals;

// The host's time is simulated: it starts at 0 and moves when a test advances it or the console
// waits, so the tests can check durations exactly and run without real delays. Keys come in two
// ways, queued at the host for a given time or pressed straight into the machine's keyboard.
class ConsoleServices : public ::testing::Test {
protected:
  ConsoleServices() { console.SetScreenMode(Console::kMode640x480); }

  double Now() { return pc.host.MonotonicSeconds(); }

  TestMachine pc;
  FileChannels channels{pc.machine.files()};
  Console console{pc.machine, channels};
};

// The time SleepSeconds(1) takes: 18 whole ticks of the 18.2 Hz clock, counted from
// somewhere inside the tick it starts in.
constexpr double kTick = 1.0 / Clock::kTicksPerSecond;

struct KeyCase {
  const char* name;
  std::uint8_t scanCode; // 0: typed as text
  char32_t text;
  std::string expected;
};

TEST_F(ConsoleServices, ReadKeyGivesCharactersOrCodeZeroAndTheScanCode) {
  // The s suffix is needed where a code begins with a zero byte; a plain literal would end there
  // and give an empty string.
  const std::vector<KeyCase> cases = {
      {"up", scan::kUp, 0, "\0\x48"s},
      {"down", scan::kDown, 0, "\0\x50"s},
      {"left", scan::kLeft, 0, "\0\x4B"s},
      {"right", scan::kRight, 0, "\0\x4D"s},
      {"F1", 0x3B, 0, "\0\x3B"s},
      {"Home", scan::kHome, 0, "\0\x47"s},
      {"Enter", scan::kEnter, 0, "\r"},
      {"Escape", scan::kEscape, 0, "\x1b"},
      {"letter", 0, U'a', "a"},
      {"e acute", 0, U'\u00e9', "\x82"}, // code page 437
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.scanCode != 0) {
      pc.host.QueueKey(c.scanCode);
    } else {
      pc.host.QueueCharacter(c.text);
    }
    // The unthrottled machine pumps the host's events once in a while; poll until it has.
    std::string key;
    // ReadKey does not wait and gives an empty string when there is no key. The limit lets a lost
    // key fail the comparison below instead of hanging the test.
    for (int poll = 0; poll < 1000 && key.empty(); ++poll) {
      key = console.ReadKey();
    }
    EXPECT_EQ(key, c.expected);
    // Both bytes of a zero-and-scan-code pair must have come in one call, with nothing left
    // behind.
    EXPECT_EQ(console.ReadKey(), "");
  }
}

TEST_F(ConsoleServices, ReadKeyTakesOneKeyAtATimeInTheOrderPressed) {
  EXPECT_EQ(console.ReadKey(), "");
  Keyboard& keyboard = pc.machine.keyboard();
  // Pressed directly into the keyboard, so the keys are there at once and no polling is needed.
  keyboard.Press({'x', 0x2D});
  keyboard.Press({0, scan::kUp});
  keyboard.Press({13, scan::kEnter});

  EXPECT_EQ(console.ReadKey(), "x");
  EXPECT_EQ(console.ReadKey(), "\0\x48"s);
  EXPECT_EQ(console.ReadKey(), "\r");
  EXPECT_EQ(console.ReadKey(), "");
  EXPECT_EQ(Now(), 0.0) << "reading keys unthrottled lets no time pass";
}

TEST_F(ConsoleServices, SleepSecondsCountsClockTicks) {
  pc.host.Advance(0.3 * kTick); // start inside a tick
  for (int seconds : {1, 2}) {
    SCOPED_TRACE(seconds);
    const double start = Now();
    console.SleepSeconds(seconds);
    // At 18.2 ticks a second, one second is 18 whole ticks and two seconds are 36; the fraction is
    // dropped.
    const double ticks = std::floor(seconds * Clock::kTicksPerSecond);
    // The first tick counted is already partly over, so the wait can be up to one tick short:
    // starting 0.3 into a tick, 18 ticks end after about 17.7.
    EXPECT_GT(Now() - start, (ticks - 1) * kTick);
    EXPECT_LT(Now() - start, ticks * kTick + 0.01);
  }
  const double start = Now();
  console.SleepSeconds(0);
  EXPECT_EQ(Now(), start);
}

TEST_F(ConsoleServices, SleepSecondsEndsAtANewKeyPressWhichStaysForReadKey) {
  // Due halfway through the one-second sleep, so an end close to 0.5 can only come from the key.
  pc.host.QueueKey(scan::kUp, 0.5);
  console.SleepSeconds(1);

  EXPECT_GE(Now(), 0.5);
  EXPECT_LT(Now(), 0.52);
  EXPECT_EQ(console.ReadKey(), "\0\x48"s);
}

TEST_F(ConsoleServices, SleepSecondsIgnoresKeysAlreadyWaiting) {
  pc.machine.keyboard().Press({'a', 0x1E});
  console.SleepSeconds(1);

  // 17 ticks are about 0.93 seconds, so the sleep ran its course although a key was waiting from
  // the start.
  EXPECT_GT(Now(), 17 * kTick);
  EXPECT_EQ(console.ReadKey(), "a");
  EXPECT_EQ(console.ReadKey(), "");
}

struct TimeCase {
  WallTime time;
  float expected;
};

TEST_F(ConsoleServices, TimerSecondsIsTheTimeOfDayInSeconds) {
  const std::vector<TimeCase> cases = {
      {{0, 0, 0, 0}, 0.0f},
      {{0, 0, 1, 10}, 1.1f},
      {{13, 45, 30, 25}, 49530.25f},
      {{23, 59, 59, 99}, 86399.9921875f}, // the nearest single-precision value
  };
  // The host's time of day is read once, at the first reading: each case on a PC of its own.
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.time.hours) + ":" + std::to_string(c.time.minutes) + ":" +
                 std::to_string(c.time.seconds) + "." + std::to_string(c.time.hundredths));
    TestMachine own;
    FileChannels ownChannels{own.machine.files()};
    Console ownConsole{own.machine, ownChannels};
    own.host.SetLocalTime(c.time);
    EXPECT_EQ(ownConsole.TimerSeconds(), c.expected);
  }
  // From then on it runs in the machine's time, whatever the host's clock says.
  pc.host.SetLocalTime({13, 45, 30, 25});
  EXPECT_EQ(console.TimerSeconds(), 49530.25f);
  pc.host.SetLocalTime({1, 0, 0, 0});
  EXPECT_EQ(console.TimerSeconds(), 49530.25f) << "the host's clock is not the machine's";
  pc.RunFor(0.5);
  // The time is given in hundredths of a second, so the reading may be one step off after half a
  // second.
  EXPECT_NEAR(console.TimerSeconds(), 49530.75f, 0.011f);
}

// Seeds before drawing, so each call starts its sequence afresh whatever was drawn earlier.
std::vector<float> Draw(Console& console, double seed, int count) {
  console.SeedRandom(seed);
  std::vector<float> values;
  for (int i = 0; i < count; ++i) {
    values.push_back(console.Random());
  }
  return values;
}

TEST_F(ConsoleServices, RandomRestartsFromTheSeedAndDiffersBetweenSeeds) {
  const auto first = Draw(console, 49530.25, 50);
  EXPECT_EQ(Draw(console, 49530.25, 50), first);
  // Neighbouring times of day, as the game seeds, give other sequences.
  EXPECT_NE(Draw(console, 49530.2578125, 50), first);
  EXPECT_NE(Draw(console, 0.0, 50), first);
}

TEST_F(ConsoleServices, RandomIsUniformOverZeroToOne) {
  constexpr int kDraws = 100000;
  std::array<int, 10> buckets{};
  double sum = 0.0;
  for (float value : Draw(console, 1234.5, kDraws)) {
    ASSERT_GE(value, 0.0f);
    ASSERT_LT(value, 1.0f);
    // The range checks above keep the index within 0 to 9: 0.37 goes to bucket 3, and the largest
    // value below 1 to bucket 9.
    ++buckets[static_cast<std::size_t>(value * 10.0f)];
    sum += value;
  }
  EXPECT_NEAR(sum / kDraws, 0.5, 0.01);
  for (int count : buckets) {
    // Each bucket expects 10000 draws and may be off by 1000. The seed is fixed, so the counts do
    // not vary from run to run.
    EXPECT_NEAR(count, kDraws / 10, kDraws / 100);
  }
}

struct RoundCase {
  double value;
  std::int16_t expected;
};

// A half goes to the even neighbour, so 39.5 and 40.5 both give 40. The last two cases lie just
// outside the 16-bit range but round back into it.
TEST(RoundPosition, RoundsHalvesToTheEvenNeighbour) {
  const std::vector<RoundCase> cases = {
      {40.5, 40}, {39.5, 40}, {36.5, 36}, {28.5, 28},       {2.4, 2},           {2.6, 3},
      {-0.5, 0},  {-1.5, -2}, {-2.5, -2}, {32767.4, 32767}, {-32768.5, -32768},
  };
  for (const RoundCase& c : cases) {
    EXPECT_EQ(RoundPosition(c.value), c.expected) << c.value;
  }
}

TEST(RoundPosition, ValuesBeyondSixteenBitsOverflow) {
  // 32767.5 is a tie whose even neighbour is 32768, one more than 16 bits hold, so the limit
  // applies to the rounded value. NaN has no position and counts as an overflow too.
  for (double value : {32767.5, -32769.0, 1e9, std::numeric_limits<double>::quiet_NaN()}) {
    try {
      RoundPosition(value);
      ADD_FAILURE() << value << " accepted";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.code(), 6) << value;
    }
  }
}

TEST_F(ConsoleServices, EndProgramClosesFilesRestoresTheStartUpModeAndExitsWithZero) {
  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) / "console_end_program.txt";
  // The unnamed stream is destroyed at the end of the statement, so the file is written and closed
  // before the channel opens it.
  std::ofstream(file) << "x";
  channels.Open(3, file.string(), FileMode::Input);
  ASSERT_EQ(pc.machine.files().OpenCount(), 1u);

  try {
    // Ending is an exception that carries the exit status, so control comes back here and the
    // state left behind can be checked.
    console.EndProgram();
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  // Closed through the channel table, which frees the channel with its handle.
  EXPECT_EQ(pc.machine.files().OpenCount(), 0u);
  EXPECT_FALSE(channels.InUse(3));
  EXPECT_EQ(pc.vga().mode(), VideoMode::StartUp);
  // Comes after the checks that the handle is closed, since some systems refuse to delete a file
  // that is still open.
  std::filesystem::remove(file);
}

} // namespace
} // namespace gh
