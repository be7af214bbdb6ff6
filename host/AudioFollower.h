// A host's audio device fed from the machine's sound stream, following the device's clock.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/Host.h"
#include "host/StreamResampler.h"

namespace gh {

// What a host's audio device offers: its rate, how much it still holds, and a queue.
class AudioDevice {
public:
  virtual ~AudioDevice() = default;
  // Frames a second; 0 when there is no device.
  virtual int AudioRate() = 0;
  // Frames queued and not yet played, those in the device's own buffer included.
  virtual std::size_t QueuedAudioFrames() = 0;
  // Queues interleaved stereo frames; after StopAudio this starts the device again.
  virtual void QueueAudio(const std::int16_t* stereoFrames, std::size_t frameCount) = 0;
  // Nothing is going to be queued for a while: the device may be released.
  virtual void StopAudio() {}
  // The last `frames` frames queued (all of them when fewer are) fade out: the frames queued
  // next do not follow on from them.
  virtual void FadeOutQueuedAudio(std::size_t /*frames*/) {}
  // How fast the device takes its frames over its nominal rate, as the host measures it from
  // the device's own requests (before the first sound too); none when it does not.
  virtual std::optional<double> MeasuredAudioSpeed() { return std::nullopt; }
  // Whether the host measures that at all: if not, the follower measures it from the queue.
  virtual bool MeasuresAudioSpeed() { return false; }
  // Whether the device takes its frames at its own pace by now: it asks for them steadily,
  // past filling its buffers after it started (a sound server may hold back for a while
  // after a stream opens, then take a burst); a host that cannot tell says it does.
  virtual bool AudioSteady() { return true; }
  // Seconds on the host's steady clock.
  virtual double DeviceSeconds() = 0;
};

// Plays the machine's sound stream (Host::kAudioStreamRate frames a second of the machine's
// time) on a host's device. The stream is resampled to the device's rate (StreamResampler)
// at a ratio that follows the device's own clock: how fast the device takes its frames is
// what the host measures from the device's requests where it does (MeasuredAudioSpeed),
// else it is measured here from the queue (anew for each opening of the device); a small
// correction on top, at most about 9 cents (4 where the host measures), holds the queue at
// the level it settled at once the device had filled its own buffers. A sound that begins
// after silence, or after a stall in which the queue ran dry, is preceded by enough silence
// to fill the queue to its level, so that what follows comes in time; nothing is learnt
// from the stall, and what was still queued from before it fades out where the new frames
// fade in. The device is released when the machine says its sound rests. Nothing the
// device does goes back to the machine.
class AudioFollower {
public:
  // The level the device's queue is held at, its own buffer included.
  static constexpr double kQueueSeconds = 0.030;
  // How far the device's clock may be measured off its nominal rate.
  static constexpr double kMaxDrift = 0.10;
  // The largest correction on top of the device's speed, about 9 cents: too little to hear.
  static constexpr double kMaxCorrection = 0.005;
  // The same where the host measures the device's speed, about 4 cents: the correction then
  // only holds the level against what the measure leaves.
  static constexpr double kMeasuredMaxCorrection = 0.0025;
  static constexpr double kFollowSeconds = 0.10;
  static constexpr double kCorrectionStep = 0.0005;
  // How long the device's speed is measured before it is taken as its speed.
  static constexpr double kMeasureSeconds = 0.1;
  // A gap this long between two parts of the stream starts the sound anew.
  static constexpr double kGapSeconds = 0.030;
  // Frames over which the stream fades in again after such a gap (1.3 ms at 48 kHz).
  static constexpr std::size_t kFadeInFrames = 64;

  explicit AudioFollower(AudioDevice& device) : device_(device) {}
  AudioFollower(const AudioFollower&) = delete;
  AudioFollower& operator=(const AudioFollower&) = delete;

  // The next frames of the machine's stream: resampled and queued on the device at once.
  void Play(const std::int16_t* stereoFrames, std::size_t frameCount);
  // The machine's sound rests: the device is let go until the next Play.
  void Rest();

  // Output frames per frame of the stream at the device's nominal rate over the stream's.
  double ratio() const { return ratio_; }
  // How fast the device takes its frames, as measured, over its nominal rate.
  double deviceSpeed() const { return 1.0 + drift_; }
  // Frames queued on the device, silence before a sound included.
  std::uint64_t framesQueued() const { return framesQueued_; }

private:
  void Begin(double queued, double rate);
  void MeasureDevice(double queued, double step, double rate);
  void FollowDevice(double queued, double step, double rate);
  // Resamples the stream's frames into buffer_ at the ratio; the frames that come out.
  std::size_t Render(double rate);
  void Queue(const std::int16_t* stereoFrames, std::size_t frames);

  AudioDevice& device_;
  std::vector<float> stream_; // stream frames not yet resampled, left and right
  StreamResampler resampler_;
  std::vector<float> resampled_;
  std::vector<std::int16_t> buffer_;
  bool sounding_ = false;
  bool held_ = false; // the device opened, until Rest
  double lastPlay_ = 0.0;
  double soundingSince_ = 0.0;
  double lastQueued_ = 0.0;   // the device's queue before the last frames went in
  double lastRendered_ = 0.0; // and those frames
  double level_ = 0.0;
  double target_ = 0.0; // the level held; 0 until the device has settled
  double drift_ = 0.0;
  double correction_ = 0.0;
  double ratio_ = 1.0;
  double measuredFrames_ = 0.0;
  double measuredSeconds_ = 0.0;
  std::uint64_t framesQueued_ = 0;
  std::size_t fadeIn_ = 0; // frames still to fade in
};

// A host that plays the machine's sound on an audio device of its own, through a follower
// (the desktop's and the web page's): the device's clock is the host's.
class FollowingHost : public Host, public AudioDevice {
public:
  // The machine's sound, played on the audio device through the follower.
  void PlayAudio(const std::int16_t* stereoFrames, std::size_t frameCount) override {
    follower_.Play(stereoFrames, frameCount);
  }
  void AudioRests() override { follower_.Rest(); }
  double DeviceSeconds() override { return MonotonicSeconds(); }

private:
  AudioFollower follower_{*this};
};

} // namespace gh
