// A host's audio device fed from the machine's sound stream, following the device's clock.
// SPDX-License-Identifier: MIT
#include "host/AudioFollower.h"

#include <algorithm>
#include <cmath>

#include "host/SampleMath.h"

namespace gh {
namespace {

// The queue's level within this of its target counts as at its level.
constexpr double kBandSeconds = 0.002;
// A device measured this close to its nominal rate counts as on time.
constexpr double kSteadyDrift = 0.001;
// After a sound begins the device fills buffers of its own: its speed is not measured yet,
// and the level the queue settles at is taken as the one to hold only after this.
constexpr double kSettleSeconds = 0.1;

} // namespace

void AudioFollower::Play(const std::int16_t* stereoFrames, std::size_t frameCount) {
  for (std::size_t i = 0; i < 2 * frameCount; ++i) {
    stream_.push_back(static_cast<float>(stereoFrames[i]) / 32768.0f);
  }
  const int deviceRate = device_.AudioRate();
  const double now = device_.DeviceSeconds();
  const double step = now - lastPlay_;
  lastPlay_ = now;
  if (deviceRate <= 0) {
    stream_.clear(); // no device: the sound goes nowhere
    return;
  }
  const double rate = deviceRate;
  const double queued = static_cast<double>(device_.QueuedAudioFrames());
  if (const std::optional<double> speed = device_.MeasuredAudioSpeed()) {
    drift_ = std::clamp(*speed - 1.0, -kMaxDrift, kMaxDrift);
  }
  if (!sounding_ || step > kGapSeconds) {
    Begin(queued, rate);
    return;
  }
  if (now - soundingSince_ >= kSettleSeconds && queued > 0.0 && !device_.MeasuresAudioSpeed()) {
    MeasureDevice(queued, step, rate);
  }
  const double incoming = static_cast<double>(stream_.size() / 2) * rate / Host::kAudioStreamRate;
  FollowDevice(queued + incoming, step, rate);
  lastQueued_ = queued;
  lastRendered_ = static_cast<double>(Render(rate));
  Queue(buffer_.data(), buffer_.size() / 2);
}

void AudioFollower::Begin(double queued, double rate) {
  if (!held_) {
    // The device opens again, perhaps another one: its clock is measured anew.
    measuredFrames_ = 0.0;
    measuredSeconds_ = 0.0;
  }
  if (sounding_) {
    // A sound that went on through a gap: what was queued before it fades out, and the
    // stream comes back in faded in, not with a click.
    device_.FadeOutQueuedAudio(kFadeInFrames);
    fadeIn_ = kFadeInFrames;
  } else {
    fadeIn_ = 0;
  }
  resampler_.Reset();
  correction_ = 0.0;
  target_ = 0.0;
  ratio_ = std::abs(drift_) < kSteadyDrift ? 1.0 : 1.0 + drift_;
  const auto frames = static_cast<double>(Render(rate));
  // Silence first, so that the queue is at its level once these frames are in and the
  // stream's next frames come before it runs dry.
  const double lead = std::max(0.0, std::floor(kQueueSeconds * rate - queued - frames));
  if (lead > 0.0) {
    std::vector<std::int16_t> silence(2 * static_cast<std::size_t>(lead), 0);
    Queue(silence.data(), static_cast<std::size_t>(lead));
    queued += lead;
  }
  Queue(buffer_.data(), buffer_.size() / 2);
  level_ = queued + frames;
  sounding_ = true;
  held_ = true;
  soundingSince_ = lastPlay_;
  lastQueued_ = queued;
  lastRendered_ = frames;
}

void AudioFollower::MeasureDevice(double queued, double step, double rate) {
  // The frames the device took since the last frames went in.
  const double taken = lastQueued_ + lastRendered_ - queued;
  if (step <= 0.0 || taken <= 0.0) {
    return;
  }
  measuredFrames_ += taken;
  measuredSeconds_ += step;
  if (measuredSeconds_ >= kMeasureSeconds) {
    const double speed = measuredFrames_ / (measuredSeconds_ * rate);
    drift_ = std::clamp(speed - 1.0, -kMaxDrift, kMaxDrift);
  }
}

void AudioFollower::FollowDevice(double level, double step, double rate) {
  // A proportional hold on the queue's level as it will be once these frames are in, on
  // top of the device's measured speed, bounded and changed slowly so that it is never
  // heard. The level held is the one the queue settled at once the device had filled its
  // own buffers (at least the level a sound begins at): where the device keeps more of the
  // stream than the queue shows, no correction pulls the queue down to a level of its own.
  // Within a narrow band around the target nothing changes, so that a device on time
  // plays every frame at exactly the nominal ratio.
  constexpr double kSmoothingSeconds = 0.02;
  level_ += std::min(1.0, step / kSmoothingSeconds) * (level - level_);
  const double speed = std::abs(drift_) < kSteadyDrift ? 1.0 : 1.0 + drift_;
  if (target_ == 0.0) {
    if (lastPlay_ - soundingSince_ < kSettleSeconds || !device_.AudioSteady()) {
      ratio_ = speed;
      return;
    }
    target_ = std::max(level_, kQueueSeconds * rate);
  }
  const double off = (target_ - level_) / rate; // seconds of sound the queue is short
  const double error = std::copysign(std::max(0.0, std::abs(off) - kBandSeconds), off);
  const double most = device_.MeasuresAudioSpeed() ? kMeasuredMaxCorrection : kMaxCorrection;
  const double wanted = std::clamp(error / kFollowSeconds, -most, most);
  correction_ += std::clamp(wanted - correction_, -kCorrectionStep, kCorrectionStep);
  ratio_ = speed * (1.0 + correction_);
}

std::size_t AudioFollower::Render(double rate) {
  resampled_.clear();
  resampler_.Process(stream_.data(), stream_.size() / 2, rate * ratio_ / Host::kAudioStreamRate,
                     resampled_);
  stream_.clear();
  buffer_.resize(resampled_.size());
  for (std::size_t i = 0; i < resampled_.size(); i += 2) {
    float gain = 1.0f;
    if (fadeIn_ > 0) {
      gain = static_cast<float>(kFadeInFrames - fadeIn_) / static_cast<float>(kFadeInFrames);
      --fadeIn_;
    }
    buffer_[i] = ToPcm(gain * resampled_[i]);
    buffer_[i + 1] = ToPcm(gain * resampled_[i + 1]);
  }
  return buffer_.size() / 2;
}

void AudioFollower::Queue(const std::int16_t* stereoFrames, std::size_t frames) {
  if (frames > 0) {
    device_.QueueAudio(stereoFrames, frames);
    framesQueued_ += frames;
  }
}

void AudioFollower::Rest() {
  stream_.clear();
  sounding_ = false;
  if (held_) {
    held_ = false;
    device_.StopAudio();
  }
}

} // namespace gh
