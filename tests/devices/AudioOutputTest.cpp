// The audio out on the machine's own time, and the host's side that plays its stream on a
// device with a clock of its own.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "host/AudioFollower.h"
#include "host/headless/HeadlessHost.h"
#include "platform/AudioOutput.h"

namespace gh {
namespace {

// A sine tone at its own frame rate, counting the frames taken.
struct ToneSource : AudioSource {
  double rate;
  double hz;
  float amplitude;
  std::uint64_t taken = 0;

  ToneSource(double rate, double hz, float amplitude) : rate(rate), hz(hz), amplitude(amplitude) {}
  double FrameRate() const override { return rate; }
  StereoSample NextFrame() override {
    const float value =
        amplitude * static_cast<float>(
                        std::sin(2 * std::numbers::pi * hz * static_cast<double>(taken++) / rate));
    return {value, -value};
  }
};

// The worst distance of a stream from a sine tone at 48 kHz, at the best delay found on a
// fine grid (the interpolator's history delays it).
double WorstOffTone(const std::vector<std::int16_t>& pcm, double hz, double amplitude) {
  const std::size_t frames = pcm.size() / 2;
  auto error = [&](double delayFrames) {
    double worst = 0.0;
    for (std::size_t k = 1000; k < frames; ++k) {
      const double t = (static_cast<double>(k) - delayFrames) / 48000.0;
      const double expected = amplitude * std::sin(2 * std::numbers::pi * hz * t) * 32768.0;
      worst = std::max(worst, std::abs(pcm[2 * k] - expected));
    }
    return worst;
  };
  double best = 1e9;
  for (double delay = 0.0; delay < 30.0; delay += 0.05) {
    best = std::min(best, error(delay));
  }
  return best;
}

TEST(AudioOutput, ResamplesASourceToTheStreamRateOnTheMachinesTime) {
  HeadlessHost host;
  AudioOutput output(host);
  ToneSource tone(10000.0, 440.0, 0.5f);
  output.AddSource(tone);
  // Whatever the steps the machine's time takes, a second of it is 48,000 frames.
  const double steps[] = {0.01, 0.0007, 0.055, 0.002, 0.1};
  double t = 0.0;
  for (int i = 0; t < 1.0; ++i) {
    t = std::min(1.0, t + steps[i % 5]);
    output.AdvanceTo(t);
  }
  EXPECT_EQ(host.capturedAudioFrames(), 48000u);
  EXPECT_NEAR(static_cast<double>(tone.taken), 10000.0, 3.0);
  EXPECT_LT(WorstOffTone(host.capturedAudio(), 440.0, 0.5), 0.005 * 32768)
      << "within half a percent of full scale";
  EXPECT_EQ(host.capturedAudio()[2 * 5000 + 1], -host.capturedAudio()[2 * 5000])
      << "each side kept";
  // The host's device, whatever its rate or its clock, changes none of it.
  HeadlessHost other;
  other.SetAudioRate(22050);
  other.PlayAudioOnDevice(1.05);
  AudioOutput second(other);
  ToneSource same(10000.0, 440.0, 0.5f);
  second.AddSource(same);
  for (t = 0.0; t < 1.0;) {
    t = std::min(1.0, t + 0.01);
    other.Advance(0.013);
    second.AdvanceTo(t);
  }
  EXPECT_EQ(other.capturedAudio(), host.capturedAudio());
}

TEST(AudioOutput, ATimeSkipRunsTheSourcesAndDropsTheirFrames) {
  HeadlessHost host;
  AudioOutput output(host);
  ToneSource tone(8000.0, 100.0, 0.1f);
  output.AddSource(tone);
  output.AdvanceTo(0.1);
  output.AdvanceTo(2.1, true);
  output.AdvanceTo(2.2);
  EXPECT_EQ(host.capturedAudioFrames(), 2u * 4800);
  EXPECT_NEAR(static_cast<double>(tone.taken), 2.2 * 8000, 3.0) << "the card's time went on";
}

TEST(AudioOutput, RestingSourcesAreNotRunAndTheHostIsToldToRestUntilASoundBegins) {
  // A tone that can be switched off; while off it rests, as a silent sound card does.
  struct SwitchedTone : ToneSource {
    bool on = false;
    SwitchedTone() : ToneSource(8000.0, 300.0, 0.5f) {}
    bool AtRest() const override { return !on; }
    StereoSample NextFrame() override { return on ? ToneSource::NextFrame() : StereoSample{}; }
  } tone;
  HeadlessHost host;
  AudioOutput output(host);
  output.AddSource(tone);
  double t = 0.0;
  const auto runFor = [&](double seconds) {
    for (const double end = t + seconds; t < end - 1e-9;) {
      t += 0.01;
      output.AdvanceTo(t);
    }
  };

  runFor(2.0);
  EXPECT_EQ(output.framesRendered(), 0u);
  EXPECT_EQ(tone.taken, 0u);
  EXPECT_EQ(output.NextPumpAt(), std::numeric_limits<double>::infinity());

  tone.on = true;
  EXPECT_LE(output.NextPumpAt(), t + 1.0 / 48000 + 1e-9) << "a sound begun is due at once";
  runFor(0.01);
  EXPECT_TRUE(output.sounding());
  EXPECT_EQ(host.capturedAudioFrames(), 480u);
  const auto& pcm = host.capturedAudio();
  const auto firstSound = std::find_if(pcm.begin(), pcm.end(), [](auto v) { return v != 0; });
  EXPECT_LT(firstSound - pcm.begin(), 2 * 3 * 6) << "heard from its first frames";
  EXPECT_NEAR(output.NextPumpAt(), t + AudioOutput::kPumpInterval, 1e-9);
  EXPECT_TRUE(host.audioDeviceOpen()) << "the host plays it";

  runFor(1.0);
  tone.on = false;
  runFor(0.1); // the interpolator's tail
  EXPECT_FALSE(output.sounding());
  const std::size_t frames = host.capturedAudioFrames();
  EXPECT_NEAR(output.NextPumpAt() - t, AudioOutput::kReleaseSeconds, 0.11);
  runFor(3.0);
  EXPECT_EQ(host.capturedAudioFrames(), frames) << "nothing handed over in the silence";
  EXPECT_EQ(host.audioStops(), 1u) << "the host let its device go once";
  EXPECT_FALSE(host.audioDeviceOpen());
}

// Without mixing (a replay's), the devices take the very frames at the very moments of the
// machine's time that they take with it, and the output wants its frames handed over when it
// would (the host's release after a sound included); only nothing reaches the host.
TEST(AudioOutput, UnmixedTheDevicesRunAsMixedAndTheHostGetsNothing) {
  // A device that rests while off; the card's rate changes with the frames it gives.
  struct SwitchedDevice : ToneSource {
    bool on = false;
    bool changingRate = false;
    SwitchedDevice(double rate, double hz) : ToneSource(rate, hz, 0.4f) {}
    double FrameRate() const override {
      return changingRate && taken % 200 >= 100 ? 22050.0 : rate;
    }
    bool AtRest() const override { return !on; }
    StereoSample NextFrame() override { return on ? ToneSource::NextFrame() : StereoSample{}; }
  };
  struct Run {
    HeadlessHost host;
    AudioOutput output;
    SwitchedDevice card{8000.0, 300.0};
    SwitchedDevice speaker{48000.0, 1000.0};
    std::vector<std::uint64_t> taken; // by each device after each step
    std::vector<double> pumpsAt;      // when the output wants its frames, after each step
    explicit Run(bool mix) : output(host, mix) {
      card.changingRate = true;
      output.AddSource(card);
      output.AddSource(speaker);
    }
    void Step(int step, double t) {
      // The card sounds for a while, the speaker within it, then both rest past the host's
      // release; now and then a time skip.
      card.on = step % 400 < 100;
      speaker.on = step % 400 >= 30 && step % 400 < 50;
      output.AdvanceTo(t, step % 50 == 49);
      taken.push_back(card.taken);
      taken.push_back(speaker.taken);
      pumpsAt.push_back(output.NextPumpAt());
    }
  };
  Run mixed(true), unmixed(false);
  double t = 0.0;
  for (int step = 0; step < 1000; ++step) {
    t += step % 7 == 0 ? 0.0137 : 0.004;
    mixed.Step(step, t);
    unmixed.Step(step, t);
  }
  EXPECT_GT(mixed.card.taken, 1000u);
  EXPECT_GT(mixed.speaker.taken, 1000u);
  EXPECT_GT(mixed.host.capturedAudioFrames(), 0u);
  EXPECT_EQ(unmixed.taken, mixed.taken);
  EXPECT_EQ(unmixed.pumpsAt, mixed.pumpsAt);
  EXPECT_EQ(unmixed.output.framesRendered(), mixed.output.framesRendered());
  EXPECT_EQ(unmixed.host.capturedAudioFrames(), 0u);
}

TEST(AudioOutput, MixesItsSourcesAndClipsTheSum) {
  HeadlessHost host;
  AudioOutput output(host);
  struct Constant : AudioSource {
    float value;
    explicit Constant(float v) : value(v) {}
    double FrameRate() const override { return 48000.0; }
    StereoSample NextFrame() override { return {value, -value}; }
  } a(0.75f), b(0.5f);
  output.AddSource(a);
  output.AddSource(b);
  output.AdvanceTo(0.01);
  const auto& pcm = host.capturedAudio();
  ASSERT_GE(pcm.size(), 200u);
  EXPECT_EQ(pcm[100], 32767);
  EXPECT_EQ(pcm[101], -32768);
}

// The machine's stream of a steady tone, 10 ms of it every 10 ms of the host's time.
struct StreamedTone {
  HeadlessHost& host;
  std::uint64_t frame = 0;
  void For(double seconds) {
    std::vector<std::int16_t> chunk(2 * 480);
    for (int step = 0; step < static_cast<int>(std::lround(seconds / 0.01)); ++step) {
      host.Advance(0.01);
      for (std::size_t i = 0; i < 480; ++i, ++frame) {
        const auto value = static_cast<std::int16_t>(
            8000 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(frame) / 48000));
        chunk[2 * i] = chunk[2 * i + 1] = value;
      }
      host.PlayAudio(chunk.data(), 480);
    }
  }
};

TEST(AudioFollower, FollowsADeviceClockFastOrSlowWithNoHoleAndNoPileUp) {
  for (const int rate : {22050, 44100, 48000}) {
    for (const double clock : {0.95, 1.0, 1.05}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, clock " + std::to_string(clock));
      HeadlessHost host;
      host.SetAudioRate(rate);
      host.PlayAudioOnDevice(clock, 256);
      StreamedTone tone{host};
      tone.For(0.5);
      const std::uint64_t underruns = host.audioUnderruns();
      std::size_t most = 0;
      for (int i = 0; i < 300; ++i) {
        tone.For(0.01);
        most = std::max(most, host.QueuedAudioFrames());
      }
      EXPECT_EQ(host.audioUnderruns(), underruns) << "no hole once the clock is known";
      EXPECT_LE(static_cast<double>(most), 3 * AudioFollower::kQueueSeconds * rate) << "no pile-up";
      EXPECT_NEAR(host.follower().ratio(), clock, clock * AudioFollower::kMaxCorrection * 1.01)
          << "in tune: within the correction of the device's speed";
    }
  }
}

TEST(AudioFollower, AStreamAfterAGapBeginsWithItsQueueFilledAndLearnsNothingFromIt) {
  HeadlessHost host;
  host.SetAudioRate(48000);
  host.PlayAudioOnDevice(1.0, 256);
  StreamedTone tone{host};
  tone.For(1.0);
  const double speed = host.follower().deviceSpeed();
  EXPECT_NEAR(speed, 1.0, 0.002);
  host.Advance(0.3); // a stall: the queue runs dry
  const std::uint64_t queued = host.follower().framesQueued();
  tone.For(0.01);
  const std::uint64_t refill = host.follower().framesQueued() - queued;
  // Silence first, then the stream: the queue at its level, with what is left of the
  // device's own buffer (of the glide it began as the queue ran out) counted in it.
  EXPECT_NEAR(static_cast<double>(host.QueuedAudioFrames()), AudioFollower::kQueueSeconds * 48000,
              2.0)
      << "the queue at its level";
  EXPECT_GE(static_cast<double>(refill), AudioFollower::kQueueSeconds * 48000 - 256)
      << "refilled but for the device's buffer";
  tone.For(1.0);
  EXPECT_NEAR(host.follower().deviceSpeed(), speed, 0.002) << "the stall is not the device's";
}

} // namespace
} // namespace gh
