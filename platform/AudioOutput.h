// The emulated PC's audio output stage: sound devices run on its time, resampled and mixed.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/Host.h"

namespace gh {

// One frame of a device's analogue output, each side from -1 to 1.
struct StereoSample {
  float left = 0.0f;
  float right = 0.0f;
};

// A sound device of the emulated PC: produces frames one at a time at its own rate, which
// may change from one frame to the next. Each frame taken is a frame of the device's time.
class AudioSource {
public:
  virtual ~AudioSource() = default;
  virtual double FrameRate() const = 0;
  virtual StereoSample NextFrame() = 0;
  // True while the device rests: its output is silence and taking frames from it would
  // change nothing, so it need not be run at all.
  virtual bool AtRest() const { return false; }
};

// The emulated PC's audio output stage, on the machine's own time: runs the sound devices
// as the machine's time passes, resamples each to the stream's fixed rate
// (Host::kAudioStreamRate, 4-point cubic interpolation), mixes them and hands the frames to
// the host as the machine's time reaches them. The devices thus take their frames at their
// own rates in the machine's time, whatever the host's audio device does: the host follows
// its device's clock on its side. While every device rests nothing is rendered or handed
// over, and a while after the sound ends the host is told it may release its device. The
// frames of a time skip are run through the devices (their time goes on as a real PC's
// would) and dropped.
class AudioOutput {
public:
  static constexpr int kRate = Host::kAudioStreamRate;
  // How often, in the machine's time, a sounding output wants to hand its frames over.
  static constexpr double kPumpInterval = 0.010;
  // How long after the sound ends the host is told it may release its device.
  static constexpr double kReleaseSeconds = 1.0;

  // mix false: the devices run as ever, on the same frames of the machine's time, but their
  // output is neither resampled nor mixed and nothing goes to the host (a replay, which plays
  // no sound); everything else, the devices' state and when the output wants its frames, is
  // as with it.
  explicit AudioOutput(Host& host, bool mix = true);
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  void AddSource(AudioSource& source);

  // The machine's time has reached `seconds`: the frames due until then are rendered and
  // handed to the host (or, for a time skip, dropped).
  void AdvanceTo(double seconds, bool skipped = false);
  // When, in the machine's time, the output next wants its frames handed over: at once when
  // a device has begun to sound, every kPumpInterval while sounding, at the release of the
  // host's device after a sound, and never (infinity) while everything rests.
  double NextPumpAt() const;

  // True from the first frame of a sound to the end of its tail.
  bool sounding() const { return sounding_; }
  // Frames rendered so far, handed over or dropped.
  std::uint64_t framesRendered() const { return framesRendered_; }
  // The stream frame just after the last one rendered: during PlayAudio, the frames handed
  // over are those up to here (frame n is the machine's moment n / kRate).
  std::uint64_t renderedUpTo() const { return renderedUpTo_; }

private:
  // Turns a source's frames into frames at the stream's rate.
  struct Resampler {
    std::array<StereoSample, 4> history{};
    double position = 0.0; // between history[1] and history[2], 0..1

    StereoSample Next(AudioSource& source);
    // Takes the frames from the source that as many calls of Next take, without the samples
    // made of them.
    void Advance(AudioSource& source, std::uint64_t frames);
    bool Settled() const;
  };
  struct Input {
    AudioSource* source;
    Resampler resampler;
  };

  bool AtRest() const;
  void Render(std::uint64_t frames, bool keep);

  Host& host_;
  bool mix_;
  std::vector<Input> inputs_;
  std::vector<std::int16_t> buffer_;
  std::uint64_t framesDue_ = 0; // frames of the machine's time so far
  double lastPump_ = 0.0;
  bool sounding_ = false;
  bool hostHeld_ = false; // frames went to the host since it was last told to rest
  double restingSince_ = 0.0;
  std::uint64_t framesRendered_ = 0;
  std::uint64_t renderedUpTo_ = 0;
};

} // namespace gh
