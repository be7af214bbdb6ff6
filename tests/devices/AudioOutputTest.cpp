#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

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

// Frames the output holds the queue at, for a device at 48 kHz, and what a device on time
// leaves of it when the next pump comes, 10 ms later.
constexpr std::size_t kTarget = static_cast<std::size_t>(AudioOutput::kQueueSeconds * 48000);
constexpr std::size_t kOnTime = kTarget - 480;

TEST(AudioOutput, ResamplesASourceToTheDeviceRate) {
  HeadlessHost host;
  host.SetAudioRate(48000);
  host.SetAudioBacklog(kOnTime); // a queue always at its level: the ratio stays at 1
  AudioOutput output(host);
  ToneSource tone(10000.0, 440.0, 0.5f);
  output.AddSource(tone);
  for (int i = 0; i < 50; ++i) {
    host.Advance(0.01);
    output.Pump();
  }
  EXPECT_EQ(output.ratio(), 1.0);
  const auto& pcm = host.capturedAudio();
  const std::size_t frames = pcm.size() / 2;
  ASSERT_GT(frames, 20000u);

  // The output is the tone sampled at 48 kHz, delayed by the interpolator's history; find
  // that delay on a fine grid, then every frame must sit on the tone.
  auto error = [&](double delayFrames) {
    double worst = 0.0;
    for (std::size_t k = 1000; k < frames; ++k) {
      const double t = (static_cast<double>(k) - delayFrames) / 48000.0;
      const double expected = 0.5 * std::sin(2 * std::numbers::pi * 440.0 * t) * 32768.0;
      worst = std::max(worst, std::abs(pcm[2 * k] - expected));
    }
    return worst;
  };
  double best = 1e9;
  for (double delay = 0.0; delay < 30.0; delay += 0.05) {
    best = std::min(best, error(delay));
  }
  EXPECT_LT(best, 0.005 * 32768) << "within half a percent of full scale";
  EXPECT_EQ(pcm[2 * 5000 + 1], -pcm[2 * 5000]) << "each side kept";
}

// The bounds of the ratio: the device's speed as far as it may be measured, with the
// largest correction on top.
constexpr double kFastest = (1.0 + AudioOutput::kMaxDrift) * (1.0 + AudioOutput::kMaxCorrection);
constexpr double kSlowest = (1.0 - AudioOutput::kMaxDrift) * (1.0 - AudioOutput::kMaxCorrection);

TEST(AudioOutput, TheRatioHoldsTheQueueAtItsLevelWithinItsBounds) {
  struct Case {
    std::size_t backlog;
    const char* what;
    double lowest, highest;
  };
  const Case cases[] = {
      {kOnTime, "at its level", 1.0, 1.0},
      {kOnTime + 48, "a millisecond long: still at its level", 1.0, 1.0},
      // A queue that stays short whatever is queued reads as a device that takes more and
      // more: the measured speed runs to its bound.
      {kOnTime / 2, "short: renders faster", 1.01, kFastest},
      // Nothing is measured from a device that has run dry; the correction does what it may.
      {0, "empty: the largest correction", 1.0 + AudioOutput::kMaxCorrection,
       1.0 + AudioOutput::kMaxCorrection},
      {kTarget * 2, "long: renders slower", kSlowest, 0.99},
  };
  for (const Case& c : cases) {
    HeadlessHost host;
    host.SetAudioBacklog(c.backlog);
    AudioOutput output(host);
    ToneSource tone(8000.0, 100.0, 0.1f);
    output.AddSource(tone);
    output.Pump();
    while (host.MonotonicSeconds() < AudioOutput::kSettleSeconds) {
      host.Advance(0.01);
      output.Pump(); // the queue made up at once, if short
    }
    const std::uint64_t takenBefore = tone.taken;
    for (int i = 0; i < 300; ++i) {
      host.Advance(0.01);
      const std::size_t before = host.capturedAudioFrames();
      output.Pump();
      const double rendered = static_cast<double>(host.capturedAudioFrames() - before);
      EXPECT_NEAR(rendered, 480.0 * output.ratio(), 1.0) << c.what;
    }
    EXPECT_GE(output.ratio(), c.lowest) << c.what;
    EXPECT_LE(output.ratio(), c.highest) << c.what;
    // Whatever the ratio, the source runs on the host's clock (rendering drops when the
    // queue is far too long, which this case stops short of).
    EXPECT_NEAR(static_cast<double>(tone.taken - takenBefore), 3.0 * 8000.0, 100.0) << c.what;
  }
}

TEST(AudioOutput, AFarBehindDeviceDrainsFirstAndAStallResumesWithoutRacing) {
  HeadlessHost host;
  AudioOutput output(host);
  ToneSource tone(8000.0, 100.0, 0.1f);
  output.AddSource(tone);
  output.Pump();
  EXPECT_EQ(host.capturedAudioFrames(), kTarget) << "a sound begins with a full queue";

  host.SetAudioBacklog(4 * kTarget); // the device has fallen far behind
  host.Advance(0.010);
  const std::size_t before = host.capturedAudioFrames();
  output.Pump();
  EXPECT_EQ(host.capturedAudioFrames(), before);

  host.SetAudioBacklog(0);
  host.Advance(5.0); // a long stall: resume with a queue's worth, not five seconds
  output.Pump();
  EXPECT_LE(host.capturedAudioFrames() - before, kTarget * 3 / 2);
  EXPECT_GE(host.capturedAudioFrames() - before, kTarget);
}

TEST(AudioOutput, RestingSourcesAreNotRunAndTheDeviceIsLetGoUntilASoundBegins) {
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
  const auto pumpFor = [&](double seconds) {
    for (double end = host.MonotonicSeconds() + seconds; host.MonotonicSeconds() < end;) {
      host.Advance(0.01);
      output.Pump();
    }
  };

  pumpFor(2.0);
  EXPECT_EQ(output.framesRendered(), 0u);
  EXPECT_EQ(host.audioQueueCalls(), 0u);
  EXPECT_EQ(tone.taken, 0u);
  EXPECT_EQ(host.audioStops(), 1u) << "the device is let go once nothing has sounded a while";
  EXPECT_EQ(output.NextPumpAt(), std::numeric_limits<double>::infinity());

  tone.on = true;
  EXPECT_LE(output.NextPumpAt(), host.MonotonicSeconds()) << "a sound begun wants a pump now";
  output.Pump();
  EXPECT_TRUE(output.sounding());
  EXPECT_EQ(host.capturedAudioFrames(), kTarget) << "the queue filled at once";
  const auto& pcm = host.capturedAudio();
  const auto firstSound = std::find_if(pcm.begin(), pcm.end(), [](auto v) { return v != 0; });
  EXPECT_LT(firstSound - pcm.begin(), 2 * 3 * 6) << "heard from its first frames";
  EXPECT_EQ(output.NextPumpAt(), host.MonotonicSeconds() + AudioOutput::kPumpInterval);

  pumpFor(1.0);
  tone.on = false;
  pumpFor(0.1); // the interpolator's tail
  EXPECT_FALSE(output.sounding());
  const std::uint64_t calls = host.audioQueueCalls();
  const double released = output.NextPumpAt();
  EXPECT_NEAR(released - host.MonotonicSeconds(), AudioOutput::kReleaseSeconds, 0.11);
  pumpFor(3.0);
  EXPECT_EQ(host.audioQueueCalls(), calls) << "nothing queued in the silence";
  EXPECT_EQ(host.audioStops(), 2u);
  EXPECT_FALSE(host.audioDeviceOpen());
}

TEST(AudioOutput, WithoutADeviceTheSourcesStillRunInRealTime) {
  HeadlessHost host;
  host.SetAudioRate(0);
  AudioOutput output(host);
  ToneSource tone(11025.0, 100.0, 0.1f);
  output.AddSource(tone);
  for (int i = 0; i < 200; ++i) {
    host.Advance(0.01);
    output.Pump();
  }
  EXPECT_EQ(host.capturedAudioFrames(), 0u);
  EXPECT_NEAR(static_cast<double>(tone.taken), 2 * 11025.0, 10.0);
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
  output.Pump();
  const auto& pcm = host.capturedAudio();
  ASSERT_GE(pcm.size(), 200u);
  EXPECT_EQ(pcm[100], 32767);
  EXPECT_EQ(pcm[101], -32768);
}

} // namespace
} // namespace gh
