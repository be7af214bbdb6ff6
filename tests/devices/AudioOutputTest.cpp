#include <gtest/gtest.h>

#include <cmath>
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

TEST(AudioOutput, ResamplesASourceToTheDeviceRate) {
  HeadlessHost host;
  host.SetAudioRate(48000);
  AudioOutput output(host);
  ToneSource tone(10000.0, 440.0, 0.5f);
  output.AddSource(tone);
  for (int i = 0; i < 50; ++i) {
    host.Advance(0.01);
    output.Pump();
  }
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

TEST(AudioOutput, KeepsTheQueueShortAndRunsInStepWithTheClock) {
  HeadlessHost host;
  host.SetAudioRate(48000);
  AudioOutput output(host);
  ToneSource tone(8000.0, 100.0, 0.1f);
  output.AddSource(tone);

  output.Pump();
  EXPECT_EQ(host.capturedAudioFrames(), 1200u) << "the first pump fills 25 ms";
  output.Pump();
  EXPECT_EQ(host.capturedAudioFrames(), 1200u) << "no time has passed";

  host.SetAudioBacklog(1200);
  host.Advance(0.010);
  output.Pump();
  const std::size_t afterTen = host.capturedAudioFrames() - 1200;
  EXPECT_NEAR(static_cast<double>(afterTen), 480.0 * (1 - AudioOutput::kDriftCorrection), 2.0)
      << "a full queue renders a little under the clock";

  host.SetAudioBacklog(10000); // the device has fallen far behind
  host.Advance(0.010);
  const std::size_t before = host.capturedAudioFrames();
  output.Pump();
  EXPECT_EQ(host.capturedAudioFrames(), before);

  host.SetAudioBacklog(0);
  host.Advance(5.0); // a long stall: resume with one queue's worth, not five seconds
  output.Pump();
  EXPECT_EQ(host.capturedAudioFrames() - before, 1200u);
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
