// Sounds from PlayWav and the beep to the speaker, with the machine at its real pace in a
// key wait (as on the title and in the menu), on a headless host whose audio device plays
// its queue a buffer at a time on a clock of its own: silence costs nothing, a sound after
// a long silence is heard at once and whole, a device clock that runs fast or slow leaves
// no hole and no growing queue, and a stall of the program fades instead of clicking.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SoundTestFiles.h"
#include "host/AudioFollower.h"
#include "host/PcKeys.h"
#include "host/headless/HeadlessHost.h"
#include "platform/AudioOutput.h"
#include "platform/Machine.h"
#include "platform/PollUse.h"
#include "platform/SoundBlaster.h"
#include "runtime/FileChannels.h"
#include "sound/SoundPlayer.h"
#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kTarget = static_cast<std::size_t>(AudioFollower::kQueueSeconds * kRate);
// Left-side levels at least this loud count as heard.
constexpr int kAudible = 2000;

// A 441 Hz tone at 11,025 samples a second; two seconds of it by default.
std::vector<std::uint8_t> Tone(double seconds = 2.0) {
  return ToneSamples(static_cast<std::size_t>(seconds * 11025), 11025.0, 441.0, 0.8);
}

// The machine at its default pace with a sound player, in a fresh current directory.
struct PacedPlayer {
  explicit PacedPlayer(double deviceClock = 1.0) { host.PlayAudioOnDevice(deviceClock); }

  // Plays a file as the game does and tells when PlayWav returned.
  double Play(const std::string& fileName) {
    std::string name = fileName;
    std::int16_t count = -1;
    player.PlayWav(name, count);
    return host.MonotonicSeconds();
  }
  // Polls as a key wait does for a while of the machine's time; calls `each` after every
  // poll. A key wait ends on a host event: a window event at the end brings the machine's
  // time and the host's together, as a key would.
  template <typename Each> void WaitFor(double seconds, Each each) {
    const double end = machine.seconds() + seconds;
    host.QueueWake(end);
    while (machine.seconds() < end - 1e-9) { // the sums of poll periods are not exact
      machine.PacePoll(PollUse::KeyWait);
      each();
    }
  }
  void WaitFor(double seconds) {
    WaitFor(seconds, [] {});
  }

  ScratchDirectory directory;
  HeadlessHost host;
  Machine machine{host, MachineOptions{}};
  FileChannels channels{machine.files()};
  SoundPlayer player{channels, machine};
};

// The first played frame from `from` on that is heard; the end of the stream if none.
std::size_t FirstHeard(const HeadlessHost& host, std::size_t from) {
  const auto& out = host.playedAudio();
  std::size_t frame = from;
  while (frame < host.playedAudioFrames() && std::abs(out[2 * frame]) < kAudible) {
    ++frame;
  }
  return frame;
}

std::size_t LastHeard(const HeadlessHost& host, std::size_t from) {
  const auto& out = host.playedAudio();
  std::size_t last = from;
  for (std::size_t frame = from; frame < host.playedAudioFrames(); ++frame) {
    if (std::abs(out[2 * frame]) >= kAudible) {
      last = frame;
    }
  }
  return last;
}

// The longest run of frames silent on both sides within [from, to].
std::size_t LongestSilence(const HeadlessHost& host, std::size_t from, std::size_t to) {
  const auto& out = host.playedAudio();
  std::size_t longest = 0, run = 0;
  for (std::size_t frame = from; frame <= to; ++frame) {
    run = out[2 * frame] == 0 && out[2 * frame + 1] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST(PlayWavDevice, SilenceQueuesNothingLetsTheDeviceGoAndHardlyWakesTheHost) {
  PacedPlayer p;
  WriteFile("Short.Snd", WaveBytes(WaveSpec{.sampleRate = 11025, .samples = Tone(0.2)}));
  p.Play("Short.Snd");
  p.WaitFor(0.3);
  EXPECT_GT(p.host.audioQueueCalls(), 0u);
  EXPECT_FALSE(p.machine.soundCard().playing());

  p.WaitFor(AudioOutput::kReleaseSeconds + 0.1);
  const std::uint64_t queued = p.host.audioQueueCalls();
  const std::uint64_t rendered = p.host.capturedAudioFrames();
  const std::uint64_t wakeUps = p.host.wakeUps();
  p.WaitFor(10.0);
  EXPECT_EQ(p.host.audioQueueCalls(), queued) << "nothing queued in ten seconds of silence";
  EXPECT_EQ(p.host.capturedAudioFrames(), rendered);
  EXPECT_FALSE(p.host.audioDeviceOpen()) << "the device let go";
  EXPECT_LE(p.host.wakeUps() - wakeUps, 10u * 2) << "asleep for up to a second at a time";
}

TEST(PlayWavDevice, AfterSilenceASoundOrTheBeepIsHeardWithinThirtyMillisecondsAndWhole) {
  WaveSpec click;
  click.sampleRate = 22050;
  click.samples.assign(4000, 255); // full scale from the first sample
  const double clickSeconds = 4000 / (1000000.0 / (256 - TimeConstant(1, 22050)));
  // Silences short enough to find the device still open and long enough to find it let go,
  // each ending at a different moment of the poll.
  const double silences[] = {0.3, 0.3013, 0.3029, 0.3047, 0.9, 1.6, 10.0, 10.0041, 10.0077};
  for (bool beep : {false, true}) {
    PacedPlayer p;
    WriteFile("Click.Snd", WaveBytes(click));
    for (double silence : silences) {
      p.WaitFor(silence);
      const std::size_t from = p.host.playedAudioFrames();
      double started = 0.0;
      if (beep) {
        p.machine.Beep();
        started = p.host.MonotonicSeconds();
      } else {
        started = p.Play("Click.Snd");
      }
      p.WaitFor(0.4);
      const std::size_t onset = FirstHeard(p.host, from);
      ASSERT_LT(onset, p.host.playedAudioFrames()) << "never heard after " << silence << " s";
      EXPECT_LE(p.host.PlayedAt(onset) - started, 0.030) << silence << " s, beep " << beep;
      const double heard = static_cast<double>(LastHeard(p.host, onset) - onset) / kRate;
      // Nothing cut from its start; at its end the level glides down over a few milliseconds.
      const double length = beep ? 0.15 : clickSeconds;
      EXPECT_GE(heard, length - 0.001) << silence << " s, beep " << beep;
      EXPECT_LE(heard, length + 0.008) << silence << " s, beep " << beep;
    }
    EXPECT_EQ(p.host.audioUnderruns(), 0u);
  }
}

TEST(PlayWavDevice, ADeviceClockFastOrSlowLeavesNoHoleAndKeepsTheQueueInBounds) {
  for (double clock : {1.05, 0.95, 1.0}) {
    PacedPlayer p(clock);
    WriteFile("Tone.Snd", WaveBytes(WaveSpec{.sampleRate = 11025, .samples = Tone()}));
    p.WaitFor(0.5);
    const std::size_t from = p.host.playedAudioFrames();
    p.Play("Tone.Snd");
    std::size_t lowest = kTarget, highest = 0;
    p.WaitFor(1.95, [&] {
      lowest = std::min(lowest, p.host.QueuedAudioFrames());
      highest = std::max(highest, p.host.QueuedAudioFrames());
    });
    p.WaitFor(0.5);
    const std::size_t first = FirstHeard(p.host, from);
    const std::size_t last = LastHeard(p.host, first);
    EXPECT_LE(LongestSilence(p.host, first, last), 2u) << "a hole in the sound, clock " << clock;
    EXPECT_EQ(p.host.audioUnderruns(), 0u) << clock;
    // The queue neither runs low nor grows: it stays within ten milliseconds of its level,
    // the most it strays on the program's first sound while the clock is being measured.
    // After a poll the device has already taken what the machine's next frames (a poll's
    // worth, handed over as the next poll begins) will make up.
    const std::size_t poll = static_cast<std::size_t>(kRate / 100 * clock);
    EXPECT_GE(lowest, kTarget - kTarget / 3 - poll) << clock;
    EXPECT_LE(highest, kTarget + kTarget / 3) << clock;
    EXPECT_NEAR(p.host.follower().deviceSpeed(), clock, 0.002) << "the clock measured";
    EXPECT_NEAR(p.host.follower().ratio(), clock, clock * AudioFollower::kMaxCorrection) << clock;
    // The sound lasts its two seconds on the machine's clock whatever the device's clock:
    // the device plays more frames, or fewer, in that time.
    const double seconds = p.host.PlayedAt(last) - p.host.PlayedAt(first);
    EXPECT_NEAR(seconds, 22050 / (1000000.0 / (256 - TimeConstant(1, 11025))), 0.02) << clock;
  }
}

TEST(PlayWavDevice, AStallOfTheProgramFadesOutAndBackInWithoutAClick) {
  PacedPlayer p;
  WriteFile("Tone.Snd", WaveBytes(WaveSpec{.sampleRate = 11025, .samples = Tone()}));
  p.WaitFor(0.2);
  const std::size_t from = p.host.playedAudioFrames();
  p.Play("Tone.Snd");
  p.WaitFor(0.5);
  p.host.Advance(0.1); // the program stalls: no poll, no service
  p.WaitFor(2.0);
  EXPECT_EQ(p.host.audioUnderruns(), 1u);
  const auto& out = p.host.playedAudio();
  const std::size_t first = FirstHeard(p.host, from);
  const std::size_t last = LastHeard(p.host, first);
  EXPECT_GE(LongestSilence(p.host, first, last), 2000u) << "the stall is heard as a gap";
  // The tone's own steepest step from frame to frame, with a margin; a click would jump
  // by the whole level at once.
  const double steepest = 0.8 * 32768 * 2 * 3.14159265 * 441 / kRate * 1.5;
  int largest = 0;
  for (std::size_t frame = first; frame < last; ++frame) {
    largest = std::max(largest, std::abs(out[2 * frame + 2] - out[2 * frame]));
  }
  EXPECT_LT(largest, steepest);
}

// The pitch heard from the device, window by window: the rising zero crossings of the
// left side, on the host's clock, from frame `from` on. A crossing counts once the signal
// has been below -1 % of full scale since the last one: the few-unit ripple a band-limited
// resampler leaves in the silence just before a sound begins is not a cycle of it.
struct PitchWindow {
  double at = 0.0; // the window's start, seconds after `start`
  double hz = 0.0;
};
std::vector<PitchWindow> PitchOver(const HeadlessHost& host, std::size_t from, double start,
                                   double windowSeconds) {
  const auto& out = host.playedAudio();
  constexpr double kBelow = -0.01 * 32768;
  std::vector<double> crossings;
  bool wentBelow = false;
  for (std::size_t k = from + 1; k < host.playedAudioFrames(); ++k) {
    const double a = out[2 * (k - 1)], b = out[2 * k];
    wentBelow = wentBelow || a < kBelow;
    if (wentBelow && a < 0.0 && b >= 0.0) {
      wentBelow = false;
      const double t0 = host.PlayedAt(k - 1), t1 = host.PlayedAt(k);
      crossings.push_back(t0 + (t1 - t0) * (-a / (b - a)));
    }
  }
  std::vector<PitchWindow> windows;
  std::size_t first = 0;
  while (first < crossings.size()) {
    std::size_t last = first;
    while (last + 1 < crossings.size() && crossings[last + 1] - crossings[first] <= windowSeconds) {
      ++last;
    }
    if (last == first) {
      ++first; // a gap: no cycle to measure
      continue;
    }
    windows.push_back({crossings[first] - start,
                       static_cast<double>(last - first) / (crossings[last] - crossings[first])});
    first = last;
  }
  return windows;
}

TEST(PlayWavDevice, ASteadyToneStaysInTuneOnAFastOrSlowClockAndAfterAStall) {
  // 625 Hz at 10,000 samples a second, which the card plays at exactly that rate.
  constexpr double kHz = 625.0;
  struct Case {
    double clock;
    double stallAt; // seconds into the sound; negative for none
  };
  const Case cases[] = {{1.0, -1.0},  {1.02, -1.0}, {0.98, -1.0}, {1.05, -1.0},
                        {0.95, -1.0}, {1.0, 0.5},   {1.02, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "clock " << c.clock << ", stall at " << c.stallAt);
    PacedPlayer p(c.clock);
    WriteFile("Tone.Snd", WaveBytes(WaveSpec{.sampleRate = 10000,
                                             .samples = ToneSamples(25000, 10000, kHz, 0.8)}));
    // The program's first sound meets a clock not yet measured; the device is let go after
    // it, and the next opening starts from its measure.
    p.Play("Tone.Snd");
    p.WaitFor(0.5);
    WriteFile("Silent.Snd", WaveBytes(WaveSpec{.sampleRate = 10000, .samples = {128, 128}}));
    p.Play("Silent.Snd");
    p.WaitFor(AudioOutput::kReleaseSeconds + 0.3);
    ASSERT_FALSE(p.host.audioDeviceOpen());
    const std::size_t from = p.host.playedAudioFrames();
    const double started = p.Play("Tone.Snd");
    if (c.stallAt >= 0.0) {
      p.WaitFor(c.stallAt);
      p.host.Advance(0.3); // the program stalls: no poll, no service
    }
    p.WaitFor(2.8);
    const auto windows = PitchOver(p.host, from, started, 0.02);
    ASSERT_GT(windows.size(), 50u);
    for (const PitchWindow& w : windows) {
      const bool inStall = c.stallAt >= 0.0 && w.at > c.stallAt - 0.05 && w.at < c.stallAt + 0.35;
      if (w.at >= 0.010 && w.at < 2.45 && !inStall) {
        EXPECT_NEAR(w.hz / kHz, 1.0, 0.005) << w.at << " s into the sound";
      }
    }
    // The card's own time went on through the stall: the tone ends when it always would.
    const std::size_t last = LastHeard(p.host, FirstHeard(p.host, from));
    EXPECT_NEAR(p.host.PlayedAt(last) - started, 2.5, AudioFollower::kQueueSeconds + 0.01);
  }
}

TEST(PlayWavDevice, AtTheEndOfTheProgramTheSoundPlaysOnToItsEndWithinItsBound) {
  // Seconds that a tone of Tone(seconds) lasts on the card.
  const auto onCard = [](double seconds) {
    return seconds * 11025 / (1000000.0 / (256 - TimeConstant(1, 11025)));
  };
  struct Case {
    double toneSeconds;
    double quitAfter; // the window closed this long into the play-out; negative for never
    double keyAfter;  // a key typed then
    double endsAfter; // seconds from PlayWav to the end of the play-out
    double dyingAway; // and the card's output gliding to rest after it, at most
  };
  // A sound that ends by itself ends when the card's output has glided to rest, which the
  // machine's time reaches as the host's does (the device's queue plays on after it).
  const Case cases[] = {
      {1.0, -1.0, -1.0, onCard(1.0), 0.04}, // whole
      {2.9, -1.0, -1.0, 0.2 + 2.0, 0.0},    // a long one stops at the bound
      {1.0, 0.3, -1.0, 0.2 + 0.3, 0.0},     // the window closed: at once
      {1.0, -1.0, 0.4, 0.2 + 0.4, 0.0},     // a key: at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.toneSeconds << " s, quit " << c.quitAfter << ", key " << c.keyAfter);
    PacedPlayer p;
    WriteFile("Exit.Snd", WaveBytes(WaveSpec{.sampleRate = 11025, .samples = Tone(c.toneSeconds)}));
    const std::size_t from = p.host.playedAudioFrames();
    const double started = p.Play("Exit.Snd");
    p.WaitFor(0.2); // the program ends 0.2 s into the sound
    if (c.quitAfter >= 0.0) {
      p.host.QueueQuit(p.host.MonotonicSeconds() + c.quitAfter);
    }
    p.host.QueueKey(scan::kEnter); // left unread by the program: it ends nothing
    p.machine.Service();
    if (c.keyAfter >= 0.0) {
      p.host.QueueKey(scan::kEnter, p.host.MonotonicSeconds() + c.keyAfter);
    }
    p.machine.PlayOutSound(2.0);
    EXPECT_GE(p.host.MonotonicSeconds() - started, c.endsAfter - 0.02);
    EXPECT_LE(p.host.MonotonicSeconds() - started, c.endsAfter + c.dyingAway + 0.02);
    // The queue plays out after it: the sound is heard up to the end of the play-out.
    p.host.Advance(0.1);
    const std::size_t first = FirstHeard(p.host, from);
    const std::size_t last = LastHeard(p.host, first);
    const double heard = p.host.PlayedAt(last) - p.host.PlayedAt(first);
    EXPECT_GE(heard, c.endsAfter - 0.01);
    EXPECT_LE(heard, c.endsAfter + AudioFollower::kQueueSeconds + 0.01);
  }
}

} // namespace
} // namespace gh::test
