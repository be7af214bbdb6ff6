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
// clock: how fast the device takes its frames is measured from the queue (anew for each
// opening of the device, starting from the last opening's measure), and the resampling
// ratio is that speed, so that the sound stays
// in tune on a device that runs a little fast or slow, with a small correction on top that
// holds the queue at its level. A sound begins with the queue filled to its level, and the
// frames the device takes in its first moments to fill buffers of its own are made up at
// once rather than by playing faster. After a stall longer than the queue the devices' own
// time has gone on: what fell due meanwhile and can no longer be played in time is dropped,
// the queue is filled again, and nothing is learnt from the stall.
// While every device rests nothing is rendered or queued, and a while after the sound ends
// the host may release its device. Without an audio device the devices still run in real
// time while they sound, and what they produce is dropped.
class AudioOutput {
public:
  // The level the queue is held at: frames not yet played, the device's buffer included.
  static constexpr double kQueueSeconds = 0.030;
  // The rate the devices are run at when there is no audio device.
  static constexpr int kSilentRate = 48000;
  // How far the device's clock may be measured off its nominal rate.
  static constexpr double kMaxDrift = 0.10;
  // The largest correction on top of the device's speed, about 9 cents: too little to hear.
  static constexpr double kMaxCorrection = 0.005;
  // How quickly the correction answers a queue off its level (the controller's time
  // constant), and how much it may change from one pump to the next.
  static constexpr double kFollowSeconds = 0.10;
  static constexpr double kCorrectionStep = 0.0005;
  // How long the device's speed is measured before it is taken as its speed.
  static constexpr double kMeasureSeconds = 0.1;
  // After a sound begins, frames the device takes beyond its pace are made up at once.
  static constexpr double kSettleSeconds = 0.1;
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
  // How fast the device takes its frames, as measured, over its nominal rate.
  double deviceSpeed() const { return 1.0 + drift_; }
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
  // The frames to queue at a pump while sounding.
  double FramesToQueue(double queued, double elapsed, double target, double rate);
  void MeasureDevice(double queued, double step, double rate);
  void FollowDevice(double level, double step, double target, double rate);
  // Runs the sources through frames that will never be heard (a stall's backlog).
  void Skip(double frames, double outputRate);
  void Render(std::size_t frames, double outputRate);

  Host& host_;
  std::vector<Input> inputs_;
  std::vector<std::int16_t> buffer_;
  double lastPump_;
  double due_ = 0.0;
  bool sounding_ = false;
  bool deviceHeld_ = true; // as the host opened it, until it has rested a while
  double restingSince_ = 0.0;
  double level_ = 0.0;      // the queue's level, smoothed
  double drift_ = 0.0;      // the device clock's measured offset from its nominal rate
  double correction_ = 0.0; // on top of the device's speed, to hold the queue's level
  double ratio_ = 1.0;
  double soundingSince_ = 0.0;
  double lastQueued_ = 0.0;      // the queue's length after the last pump's frames went in
  double measuredFrames_ = 0.0;  // frames the device took since it was opened
  double measuredSeconds_ = 0.0; // in this time (stalls and its first moments left out)
  std::uint64_t framesRendered_ = 0;
};

} // namespace gh
