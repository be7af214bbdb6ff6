// The device feed's own parts: the clock measured from a device's requests, and the
// follower on a host that measures it.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/AudioFollower.h"
#include "host/DeviceClock.h"

namespace gh {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBuffer = 512;

// Requests of a device at `speed`, one buffer at a time from `from` for `seconds`, each
// answered late by a delay from a fixed pattern of up to 3 ms (a thread waiting for a core).
double Request(DeviceClock& clock, double from, double seconds, double speed) {
  constexpr double kDelays[] = {0.0, 0.0021, 0.0004, 0.0, 0.0030, 0.0012, 0.0, 0.0007};
  const double period = static_cast<double>(kBuffer) / (kRate * speed);
  std::size_t n = 0;
  double at = from;
  for (; at < from + seconds; at = from + static_cast<double>(++n) * period) {
    clock.Asked(at + kDelays[n % 8], kBuffer, kRate);
  }
  return at;
}

TEST(DeviceClock, MeasuresADeviceFastOrSlowThroughLateAnswersAndNotFromARefill) {
  for (const double speed : {1.0, 1.02, 0.98, 1.0005}) {
    SCOPED_TRACE(speed);
    DeviceClock clock;
    double at = Request(clock, 10.0, 0.2, speed);
    EXPECT_TRUE(clock.steady()) << "past filling its buffers";
    EXPECT_FALSE(clock.speed()) << "not measured long enough yet";
    at = Request(clock, at, 0.4, speed);
    ASSERT_TRUE(clock.speed());
    EXPECT_NEAR(*clock.speed(), speed, 0.0005);
    // The program stops for 0.3 s; the device ran dry, and asks for a burst to refill.
    at += 0.3;
    for (int i = 0; i < 6; ++i) {
      clock.Asked(at + 0.0001 * i, kBuffer, kRate);
    }
    EXPECT_FALSE(clock.steady()) << "a new run, filling its buffers";
    at = Request(clock, at + 0.001, 0.6, speed);
    ASSERT_TRUE(clock.speed());
    EXPECT_NEAR(*clock.speed(), speed, 0.0005) << "the refill is not the device's speed";
  }
}

TEST(DeviceClock, AnOpeningAnewKeepsTheLastSpeedUntilItIsMeasuredAgain) {
  DeviceClock clock;
  double at = Request(clock, 0.0, 0.6, 1.02);
  clock.Restart();
  EXPECT_FALSE(clock.steady());
  at = Request(clock, at + 2.0, 0.2, 0.99);
  ASSERT_TRUE(clock.speed());
  EXPECT_NEAR(*clock.speed(), 1.02, 0.0005) << "the last measure stands meanwhile";
  Request(clock, at, 0.4, 0.99);
  EXPECT_NEAR(*clock.speed(), 0.99, 0.0005);
}

// A device whose host measures its speed: it takes frames at `speed` of its nominal rate on
// the follower's clock, and holds `held` frames of its own beyond the queue it shows.
struct MeasuredDevice : AudioDevice {
  double speed = 1.0;
  bool measured = true;
  double now = 0.0;
  double queued = 0.0;
  std::vector<std::size_t> fades; // the frames of each FadeOutQueuedAudio
  int AudioRate() override { return 48000; }
  std::size_t QueuedAudioFrames() override { return static_cast<std::size_t>(queued); }
  void QueueAudio(const std::int16_t*, std::size_t frames) override {
    queued += static_cast<double>(frames);
  }
  void FadeOutQueuedAudio(std::size_t frames) override { fades.push_back(frames); }
  std::optional<double> MeasuredAudioSpeed() override {
    return measured ? std::optional<double>(speed) : std::nullopt;
  }
  bool MeasuresAudioSpeed() override { return true; }
  double DeviceSeconds() override { return now; }
  // The device plays for `seconds`.
  void Run(double seconds) {
    now += seconds;
    queued = std::max(0.0, queued - seconds * kRate * speed);
  }
};

void PlayFor(AudioFollower& follower, MeasuredDevice& device, double seconds) {
  std::vector<std::int16_t> frames(2 * 480, 1000);
  for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.01)); ++i) {
    device.Run(0.01);
    follower.Play(frames.data(), 480);
  }
}

TEST(AudioFollower, OnAHostThatMeasuresTheDeviceItsSpeedHoldsFromTheFirstFrame) {
  for (const double speed : {1.02, 0.98, 1.0}) {
    SCOPED_TRACE(speed);
    MeasuredDevice device;
    device.speed = speed;
    AudioFollower follower(device);
    std::vector<std::int16_t> frames(2 * 480, 1000);
    follower.Play(frames.data(), 480);
    EXPECT_DOUBLE_EQ(follower.ratio(), speed) << "from the first frame";
    PlayFor(follower, device, 1.0);
    EXPECT_NEAR(follower.ratio(), speed, speed * 0.001) << "the queue held with no correction";
    EXPECT_NEAR(device.queued, AudioFollower::kQueueSeconds * kRate, 0.004 * kRate);
    EXPECT_TRUE(device.fades.empty());
  }
}

TEST(AudioFollower, AStallFadesOutWhatWasQueuedBeforeItAndASoundAfterSilenceDoesNot) {
  MeasuredDevice device;
  AudioFollower follower(device);
  PlayFor(follower, device, 0.5);
  device.Run(0.3); // the program stalls; nothing is played meanwhile
  PlayFor(follower, device, 0.1);
  ASSERT_EQ(device.fades.size(), 1u);
  EXPECT_EQ(device.fades[0], AudioFollower::kFadeInFrames);
  follower.Rest();
  device.Run(1.0);
  PlayFor(follower, device, 0.1);
  EXPECT_EQ(device.fades.size(), 1u) << "a sound after silence follows nothing";
}

} // namespace
} // namespace gh
