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

// The emulated PC's audio output stage: runs the sound devices in step with the host's
// clock, resamples each to the host's audio rate (4-point cubic interpolation), mixes them
// and keeps the host's queue a little ahead of playback. The output follows the device's
// clock: the resampling ratio is adjusted all the time to hold the queue at its level, so a
// device that takes its frames a little fast or slow neither runs dry nor falls behind.
// While every device rests nothing is rendered or queued, and a while after the sound ends
// the host may release its device. Without an audio device the devices still run in real
// time while they sound, and what they produce is dropped.
class AudioOutput {
public:
  // The level the queue is held at: frames not yet played, the device's buffer included.
  static constexpr double kQueueSeconds = 0.030;
  // The rate the devices are run at when there is no audio device.
  static constexpr int kSilentRate = 48000;
  // How far the output rate may stray from the device's nominal rate to follow its clock.
  static constexpr double kMaxDrift = 0.10;
  // How quickly the ratio answers a queue off its level (the controller's time constant).
  static constexpr double kFollowSeconds = 0.10;
  // How often a sounding output wants its queue topped up.
  static constexpr double kPumpInterval = 0.010;
  // How long the device is kept after the sound ends before the host may release it.
  static constexpr double kReleaseSeconds = 1.0;

  explicit AudioOutput(Host& host);
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  void AddSource(AudioSource& source);

  // Renders the frames due since the last call and queues them (or drops them when there
  // is no device). Called from the machine's service, about a hundred times a second.
  void Pump();
  // When Pump is next wanted on the host's clock: at once when a device has begun to
  // sound, every kPumpInterval while sounding, at the release of the device after a
  // sound, and never (infinity) while everything rests.
  double NextPumpAt() const;

  // True from the first frame of a sound to the end of its tail.
  bool sounding() const { return sounding_; }
  // Output frames per frame of the device's nominal rate.
  double ratio() const { return ratio_; }
  // Frames rendered so far, queued or dropped.
  std::uint64_t framesRendered() const { return framesRendered_; }

private:
  // Turns a source's frames into frames at the output rate.
  struct Resampler {
    std::array<StereoSample, 4> history{};
    double position = 0.0; // between history[1] and history[2], 0..1

    StereoSample Next(AudioSource& source, double outputRate);
    bool Settled() const;
  };
  struct Input {
    AudioSource* source;
    Resampler resampler;
  };

  bool AtRest() const;
  void FollowDevice(double level, double step, double target, double rate);
  void Render(std::size_t frames, double outputRate);

  Host& host_;
  std::vector<Input> inputs_;
  std::vector<std::int16_t> buffer_;
  double lastPump_;
  double due_ = 0.0;
  bool sounding_ = false;
  bool deviceHeld_ = true; // as the host opened it, until it has rested a while
  double restingSince_ = 0.0;
  double level_ = 0.0; // the queue's level, smoothed
  double drift_ = 0.0; // the device clock's learned offset from its nominal rate
  double ratio_ = 1.0;
  std::uint64_t framesRendered_ = 0;
};

} // namespace gh
