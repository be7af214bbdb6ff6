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
};

// The emulated PC's audio output stage: runs the sound devices in step with the host's
// clock, resamples each to the host's audio rate (4-point cubic interpolation), mixes them
// and keeps the host's queue a little ahead of playback. Without an audio device the
// devices still run in real time and what they produce is dropped.
class AudioOutput {
public:
  // How far ahead of playback the queue is kept.
  static constexpr double kQueueSeconds = 0.025;
  // The rate the devices are run at when there is no audio device.
  static constexpr int kSilentRate = 48000;
  // How much faster or slower than the clock rendering may run to hold the queue's level
  // against drift between the device's clock and the host's.
  static constexpr double kDriftCorrection = 0.02;

  explicit AudioOutput(Host& host);
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  void AddSource(AudioSource& source);

  // Renders the frames due since the last call and queues them (or drops them when there
  // is no device). Called from the machine's service, about a hundred times a second.
  void Pump();

  // Frames rendered so far, queued or dropped.
  std::uint64_t framesRendered() const { return framesRendered_; }

private:
  // Turns a source's frames into frames at the output rate.
  struct Resampler {
    std::array<StereoSample, 4> history{};
    double position = 0.0; // between history[1] and history[2], 0..1

    StereoSample Next(AudioSource& source, double outputRate);
  };
  struct Input {
    AudioSource* source;
    Resampler resampler;
  };

  void Render(std::size_t frames, double rate);

  Host& host_;
  std::vector<Input> inputs_;
  std::vector<std::int16_t> buffer_;
  double lastPump_;
  double due_ = 0.0;
  bool primed_ = false;
  std::uint64_t framesRendered_ = 0;
};

} // namespace gh
