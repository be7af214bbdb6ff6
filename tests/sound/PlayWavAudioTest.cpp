// PlayWav as heard: the file's samples at its rate, a second call at once, stereo files.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "SoundPlayerFixture.h"
#include "host/headless/HeadlessHost.h"
#include "support/TestMachine.h"

namespace gh {
namespace {

using namespace test;

constexpr double kOutputRate = 48000.0;

// The left side of the captured audio.
std::vector<double> Left(const HeadlessHost& host) {
  const auto& pcm = host.capturedAudio();
  std::vector<double> left(pcm.size() / 2);
  for (std::size_t k = 0; k < left.size(); ++k) {
    left[k] = pcm[2 * k];
  }
  return left;
}

// The source samples as they should sound at output frame k when the first sample plays
// at frame start: the 8-bit samples at full scale, interpolated between samples.
double Expected(const std::vector<std::uint8_t>& samples, double sourceRate, double start,
                double k) {
  const double position = (k - start) * sourceRate / kOutputRate;
  if (position < 0.0 || position > static_cast<double>(samples.size() - 1)) {
    return 0.0;
  }
  const auto i = static_cast<std::size_t>(position);
  const double t = position - static_cast<double>(i);
  const double a = samples[i];
  const double b = samples[std::min(i + 1, samples.size() - 1)];
  return ((1.0 - t) * a + t * b - 128.0) * 256.0;
}

struct Fit {
  double start = 0.0;
  double worst = 1e9; // largest difference over the compared frames
};

// Finds where in [from, to) the sound starts by the best match over the frames
// [start + skip, start + length - skip) that lie before `until`, first on whole frames,
// then on twentieths.
Fit FitSound(const std::vector<double>& out, const std::vector<std::uint8_t>& samples,
             double sourceRate, double from, double to, double skip, double until = 1e18) {
  const double length = static_cast<double>(samples.size()) * kOutputRate / sourceRate;
  auto worstAt = [&](double start, int stride) {
    double worst = 0.0;
    for (double k = start + skip; k < std::min(start + length - skip, until); k += stride) {
      const auto index = static_cast<std::size_t>(k);
      if (index >= out.size()) {
        return 1e9;
      }
      worst = std::max(worst, std::abs(out[index] - Expected(samples, sourceRate, start,
                                                             static_cast<double>(index))));
    }
    return worst;
  };
  Fit best;
  for (double start = from; start < to; start += 1.0) {
    if (const double worst = worstAt(start, 13); worst < best.worst) {
      best = {start, worst};
    }
  }
  const double coarse = best.start;
  best.worst = 1e9;
  for (double start = coarse - 1.0; start <= coarse + 1.0; start += 0.05) {
    if (const double worst = worstAt(start, 1); worst < best.worst) {
      best = {start, worst};
    }
  }
  return best;
}

void RunFor(SoundPlayerFixture& f, double seconds) {
  RunMachineFor(f.machine, seconds);
}

// Frames after `from` that are not silent.
std::size_t LastSound(const std::vector<double>& out, std::size_t from) {
  std::size_t last = from;
  for (std::size_t k = from; k < out.size(); ++k) {
    if (std::abs(out[k]) > 300.0) {
      last = k;
    }
  }
  return last;
}

constexpr double kTolerance = 0.02 * 32768; // 2% of full scale

TEST(PlayWavAudio, TheFilesSamplesComeOutAtTheFilesRate) {
  SoundPlayerFixture f;
  f.host.SetAudioRate(48000);
  // 10,000 samples a second is a rate the card plays exactly (time constant 156).
  const auto samples = ToneSamples(8000, 10000.0, 250.0, 0.8);
  WriteFile("Tone.Snd", WaveBytes(WaveSpec{.sampleRate = 10000, .samples = samples}));
  f.Play("Tone.Snd");
  RunFor(f, 1.2);

  const auto out = Left(f.host);
  const Fit fit = FitSound(out, samples, 10000.0, 0.0, 2000.0, 48.0);
  EXPECT_LT(fit.worst, kTolerance) << "best start " << fit.start;
  // 8,000 samples at 10 kHz make 0.8 s: 38,400 frames at 48 kHz, and then silence.
  // (The last sample glides to silence over a few milliseconds.)
  const double heard = static_cast<double>(LastSound(out, 0)) - fit.start;
  EXPECT_GE(heard, 38400.0 - 48.0);
  EXPECT_LE(heard, 38400.0 + 0.010 * kOutputRate);
  EXPECT_LT(fit.start, 0.030 * kOutputRate) << "sounding within 30 ms of the first pump";
}

TEST(PlayWavAudio, ASecondCallSwitchesToTheNewSoundAtOnce) {
  SoundPlayerFixture f;
  f.host.SetAudioRate(48000);
  const auto first = ToneSamples(10000, 10000.0, 250.0, 0.8); // 1 s
  WriteFile("First.Snd", WaveBytes(WaveSpec{.sampleRate = 10000, .samples = first}));
  // 25,000 bytes a second: the high-speed transfer, replacing a normal one mid-block.
  const auto second = ToneSamples(5000, 25000.0, 400.0, 0.5); // 0.2 s
  WriteFile("Second.Snd", WaveBytes(WaveSpec{.sampleRate = 25000, .samples = second}));

  f.Play("First.Snd");
  RunFor(f, 0.3);
  const double switchedAt = static_cast<double>(f.host.capturedAudioFrames());
  f.Play("Second.Snd");
  RunFor(f, 0.6);

  const auto out = Left(f.host);
  const Fit before = FitSound(out, first, 10000.0, 0.0, 2000.0, 48.0, switchedAt);
  const Fit after = FitSound(out, second, 25000.0, switchedAt - 1000.0, switchedAt + 2000.0,
                             0.005 * kOutputRate); // past the glide from the first sound
  EXPECT_LT(after.worst, kTolerance) << "the second sound, from its start";
  EXPECT_GE(after.start, switchedAt);
  EXPECT_LT(after.start - switchedAt, 0.030 * kOutputRate);

  // The first sound played until the switch and never came back after the second.
  const double firstLength = static_cast<double>(first.size()) * kOutputRate / 10000.0;
  EXPECT_GT(before.start + firstLength, static_cast<double>(out.size()))
      << "left alone, it would still be playing at the end";
  const auto secondEnd = static_cast<std::size_t>(after.start + 5000 * kOutputRate / 25000.0);
  EXPECT_LE(LastSound(out, secondEnd), secondEnd + static_cast<std::size_t>(0.010 * kOutputRate));
  EXPECT_LT(before.worst, kTolerance) << "the first sound up to the switch";
}

TEST(PlayWavAudio, StereoFilesPlayEachSideAtHalfTheCardsRate) {
  SoundPlayerFixture f;
  f.host.SetAudioRate(48000);
  // 10,000 frames a second of stereo: 20,000 bytes a second, the normal transfer.
  const auto left = ToneSamples(4000, 10000.0, 200.0, 0.7);
  std::vector<std::uint8_t> interleaved;
  for (std::uint8_t sample : left) {
    interleaved.push_back(sample);
    interleaved.push_back(static_cast<std::uint8_t>(256 - sample)); // the right side inverted
  }
  WriteFile("Stereo.Snd",
            WaveBytes(WaveSpec{.channels = 2, .sampleRate = 10000, .samples = interleaved}));
  f.Play("Stereo.Snd");
  RunFor(f, 0.6);

  const auto out = Left(f.host);
  const Fit fit = FitSound(out, left, 10000.0, 0.0, 2000.0, 48.0);
  EXPECT_LT(fit.worst, kTolerance);
  const auto& pcm = f.host.capturedAudio();
  const auto middle = static_cast<std::size_t>(fit.start + 10000);
  EXPECT_NEAR(pcm[2 * middle + 1], -pcm[2 * middle], 600) << "the right side is its own";
}

} // namespace
} // namespace gh
