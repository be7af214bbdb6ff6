// How long a sound takes from PlayWav returning to the speaker, with the machine at its real
// pace on a host whose audio device plays its queue in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SoundTestFiles.h"
#include "host/headless/HeadlessHost.h"
#include "persist/FileChannels.h"
#include "platform/Machine.h"
#include "sound/SoundPlayer.h"

namespace gh::test {
namespace {

// A headless host whose audio device takes queued frames at its rate as the clock runs.
class PlayingDevice : public HeadlessHost {
public:
  // Frames the device holds besides the queue (SDL's device buffer of 512 frames).
  static constexpr std::size_t kDeviceBuffer = 512;

  std::size_t QueuedAudioFrames() override {
    Play();
    return capturedAudioFrames() - played_;
  }
  void QueueAudio(const std::int16_t* frames, std::size_t count) override {
    Play();
    HeadlessHost::QueueAudio(frames, count);
  }
  // When the frame at a position of the stream reaches the speaker.
  double HeardAt(std::size_t frame) {
    return start_ + (static_cast<double>(frame + kDeviceBuffer)) / AudioRate();
  }
  bool ranDry() const { return ranDry_; }

private:
  void Play() {
    double now = MonotonicSeconds();
    if (!started_) {
      started_ = capturedAudioFrames() > 0;
      start_ = now;
      return;
    }
    double due = (now - start_) * AudioRate();
    if (due > static_cast<double>(capturedAudioFrames()) + 1.0) {
      ranDry_ = true;
    }
    played_ = std::min<std::size_t>(static_cast<std::size_t>(due), capturedAudioFrames());
  }
  bool started_ = false;
  bool ranDry_ = false;
  double start_ = 0.0;
  std::size_t played_ = 0;
};

TEST(PlayWavLatency, ASoundReachesTheSpeakerWithinFiftyMilliseconds) {
  ScratchDirectory directory;
  WaveSpec click;
  click.sampleRate = 22050;
  click.samples.assign(4000, 255); // full scale from the first sample
  WriteFile("Click.Snd", WaveBytes(click));

  PlayingDevice host;
  Machine machine(host, MachineOptions{}); // the default pace of 100 polls a second
  FileChannels channels(machine.files());
  SoundPlayer player(channels, machine);

  std::vector<double> latencies;
  for (int trial = 0; trial < 20; ++trial) {
    // Let the machine run silently for a while, each trial ending at a different phase of
    // the poll.
    double settle = host.MonotonicSeconds() + 0.3 + 0.0013 * trial;
    while (host.MonotonicSeconds() < settle) {
      machine.PacePoll();
    }
    std::size_t queuedBefore = host.capturedAudioFrames();
    std::string name = "Click.Snd";
    std::int16_t count = -1;
    player.PlayWav(name, count);
    double returned = host.MonotonicSeconds();
    double end = returned + 0.2;
    while (host.MonotonicSeconds() < end) {
      machine.PacePoll();
    }
    const std::vector<std::int16_t>& audio = host.capturedAudio();
    std::size_t onset = queuedBefore;
    while (onset < host.capturedAudioFrames() && std::abs(audio[2 * onset]) < 4000) {
      ++onset;
    }
    ASSERT_LT(onset, host.capturedAudioFrames()) << "the click was never heard";
    latencies.push_back(host.HeardAt(onset) - returned);
  }
  EXPECT_FALSE(host.ranDry()) << "the device ran out of frames";
  double worst = *std::max_element(latencies.begin(), latencies.end());
  EXPECT_LT(worst, 0.050) << "worst latency " << worst * 1000 << " ms";
  EXPECT_GT(worst, 0.0) << "worst latency " << worst * 1000 << " ms";
  RecordProperty("worst_latency_ms", std::to_string(worst * 1000));
}

} // namespace
} // namespace gh::test
