// A host's audio device fed from the machine's sound stream, following the device's clock.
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
// After a sound begins the device fills buffers of its own: its speed is not measured yet.
constexpr double kSettleSeconds = 0.1;

} // namespace

void AudioFollower::Play(const std::int16_t* stereoFrames, std::size_t frameCount) {
  for (std::size_t i = 0; i < frameCount; ++i) {
    stream_.push_back(Frame{static_cast<float>(stereoFrames[2 * i]) / 32768.0f,
                            static_cast<float>(stereoFrames[2 * i + 1]) / 32768.0f});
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
  if (!sounding_ || step > kGapSeconds) {
    // A sound that went on through a gap comes back in mid-level: faded in, not a click.
    fadeIn_ = sounding_ ? kFadeInFrames : 0;
    Begin(queued, rate);
  } else {
    if (now - soundingSince_ >= kSettleSeconds && queued > 0.0) {
      MeasureDevice(queued, step, rate);
    }
    const double incoming = static_cast<double>(stream_.size()) * rate / Host::kAudioStreamRate;
    FollowDevice(queued + incoming, step, kQueueSeconds * rate, rate);
    lastQueued_ = queued;
  }
  Render(rate);
}

void AudioFollower::Begin(double queued, double rate) {
  if (!held_) {
    // The device opens again, perhaps another one: its clock is measured anew.
    correction_ = 0.0;
    measuredFrames_ = 0.0;
    measuredSeconds_ = 0.0;
  }
  ratio_ = (1.0 + drift_) * (1.0 + correction_);
  // Silence first, so that the queue is at its level once these frames are in and the
  // stream's next frames come before it runs dry.
  const double incoming = static_cast<double>(stream_.size()) * rate / Host::kAudioStreamRate;
  const double lead = std::max(0.0, std::floor(kQueueSeconds * rate - queued - incoming));
  if (lead > 0.0) {
    buffer_.assign(2 * static_cast<std::size_t>(lead), 0);
    device_.QueueAudio(buffer_.data(), static_cast<std::size_t>(lead));
    framesQueued_ += static_cast<std::uint64_t>(lead);
    queued += lead;
  }
  level_ = kQueueSeconds * rate;
  sounding_ = true;
  held_ = true;
  soundingSince_ = lastPlay_;
  lastQueued_ = queued;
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

void AudioFollower::FollowDevice(double level, double step, double target, double rate) {
  // A proportional hold on the queue's level as it will be once these frames are in, on
  // top of the device's measured speed, bounded and changed slowly so that it is never
  // heard. Within a narrow band around the target nothing changes, so that a device on
  // time plays every frame at exactly the nominal ratio.
  constexpr double kSmoothingSeconds = 0.02;
  level_ += std::min(1.0, step / kSmoothingSeconds) * (level - level_);
  const double off = (target - level_) / rate; // seconds of sound the queue is short
  const double error = std::copysign(std::max(0.0, std::abs(off) - kBandSeconds), off);
  const double wanted = std::clamp(error / kFollowSeconds, -kMaxCorrection, kMaxCorrection);
  correction_ += std::clamp(wanted - correction_, -kCorrectionStep, kCorrectionStep);
  const double speed = std::abs(drift_) < kSteadyDrift ? 1.0 : 1.0 + drift_;
  ratio_ = speed * (1.0 + correction_);
}

void AudioFollower::Render(double rate) {
  const double step = Host::kAudioStreamRate / (rate * ratio_);
  buffer_.clear();
  for (;;) {
    const double next = position_ + step;
    const auto need = static_cast<std::size_t>(next);
    if (need > stream_.size()) {
      break;
    }
    for (std::size_t i = 0; i < need; ++i) {
      history_ = {history_[1], history_[2], history_[3], stream_.front()};
      stream_.pop_front();
    }
    position_ = next - static_cast<double>(need);
    const auto t = static_cast<float>(position_);
    const Frame& a = history_[0];
    const Frame& b = history_[1];
    const Frame& c = history_[2];
    const Frame& d = history_[3];
    float gain = 1.0f;
    if (fadeIn_ > 0) {
      gain = static_cast<float>(kFadeInFrames - fadeIn_) / static_cast<float>(kFadeInFrames);
      --fadeIn_;
    }
    buffer_.push_back(ToPcm(gain * Cubic(a.left, b.left, c.left, d.left, t)));
    buffer_.push_back(ToPcm(gain * Cubic(a.right, b.right, c.right, d.right, t)));
  }
  const std::size_t frames = buffer_.size() / 2;
  lastRendered_ = static_cast<double>(frames);
  if (frames > 0) {
    device_.QueueAudio(buffer_.data(), frames);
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
