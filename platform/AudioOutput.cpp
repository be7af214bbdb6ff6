#include "platform/AudioOutput.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gh {
namespace {

// Catmull-Rom interpolation between p1 and p2 at t in 0..1.
float Cubic(float p0, float p1, float p2, float p3, float t) {
  return p1 + 0.5f * t *
                  (p2 - p0 +
                   t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
}

std::int16_t ToPcm(float value) {
  const float scaled = std::round(value * 32768.0f);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

} // namespace

StereoSample AudioOutput::Resampler::Next(AudioSource& source, double outputRate) {
  position += source.FrameRate() / outputRate;
  while (position >= 1.0) {
    history = {history[1], history[2], history[3], source.NextFrame()};
    position -= 1.0;
  }
  const float t = static_cast<float>(position);
  return StereoSample{
      Cubic(history[0].left, history[1].left, history[2].left, history[3].left, t),
      Cubic(history[0].right, history[1].right, history[2].right, history[3].right, t)};
}

bool AudioOutput::Resampler::Settled() const {
  return std::all_of(history.begin(), history.end(), [](const StereoSample& sample) {
    return sample.left == 0.0f && sample.right == 0.0f;
  });
}

AudioOutput::AudioOutput(Host& host)
    : host_(host), lastPump_(host.MonotonicSeconds()), restingSince_(lastPump_) {}

void AudioOutput::AddSource(AudioSource& source) {
  inputs_.push_back(Input{&source, {}});
}

bool AudioOutput::AtRest() const {
  return std::all_of(inputs_.begin(), inputs_.end(), [](const Input& input) {
    return input.source->AtRest() && input.resampler.Settled();
  });
}

double AudioOutput::NextPumpAt() const {
  if (sounding_) {
    return lastPump_ + kPumpInterval;
  }
  if (!AtRest()) {
    return lastPump_; // a device has begun to sound since the last pump
  }
  if (deviceHeld_) {
    return restingSince_ + kReleaseSeconds;
  }
  return std::numeric_limits<double>::infinity();
}

void AudioOutput::Pump() {
  const int deviceRate = host_.AudioRate();
  const double rate = deviceRate > 0 ? deviceRate : kSilentRate;
  const double now = host_.MonotonicSeconds();
  const double elapsed = std::max(0.0, now - lastPump_);
  lastPump_ = now;

  if (AtRest()) {
    // Nothing changes while every device rests: nothing to run, mix or queue.
    if (sounding_) {
      sounding_ = false;
      restingSince_ = now;
    }
    due_ = 0.0;
    if (deviceHeld_ && now - restingSince_ >= kReleaseSeconds) {
      deviceHeld_ = false;
      host_.StopAudio();
    }
    return;
  }

  const double target = kQueueSeconds * rate;
  double frames = 0.0;
  if (deviceRate > 0) {
    const double queued = static_cast<double>(host_.QueuedAudioFrames());
    if (!sounding_) {
      // A sound begins: the queue is filled to its level at once, so that the sound is
      // heard from its first frame.
      frames = std::max(0.0, std::floor(target - queued));
      level_ = target;
      due_ = 0.0;
    } else if (queued > 3.0 * target) {
      due_ = 0.0; // the device has fallen far behind: let it drain first
    } else {
      // After a stall the devices resume rather than race through the time they missed.
      const double step = std::min(elapsed, kQueueSeconds);
      FollowDevice(queued + step * rate, step, target, rate);
      due_ += step * rate * ratio_;
      frames = std::floor(due_);
      due_ -= frames;
    }
    deviceHeld_ = true;
  } else {
    due_ = std::min(due_ + elapsed * rate, target);
    frames = std::floor(due_);
    due_ -= frames;
  }
  sounding_ = true;
  if (frames > 0.0) {
    Render(static_cast<std::size_t>(frames), rate * ratio_);
    if (deviceRate > 0) {
      host_.QueueAudio(buffer_.data(), static_cast<std::size_t>(frames));
    }
  }
}

void AudioOutput::FollowDevice(double level, double step, double target, double rate) {
  // A proportional-integral hold on the queue's level as it will be once this pump's frames
  // are in, critically damped: the integral learns how far the device's clock is off, the
  // proportional part answers at once. Within a narrow band around the target nothing
  // changes, so that a device on time plays every frame at exactly the nominal ratio.
  constexpr double kSmoothingSeconds = 0.02;
  constexpr double kBandSeconds = 0.002;
  constexpr double kIntegralSeconds2 = 4.0 * kFollowSeconds * kFollowSeconds;
  level_ += std::min(1.0, step / kSmoothingSeconds) * (level - level_);
  const double off = (target - level_) / rate; // seconds of sound the queue is short
  const double error = std::copysign(std::max(0.0, std::abs(off) - kBandSeconds), off);
  drift_ = std::clamp(drift_ + error * step / kIntegralSeconds2, -kMaxDrift, kMaxDrift);
  ratio_ = std::clamp(1.0 + drift_ + error / kFollowSeconds, 1.0 - kMaxDrift, 1.0 + kMaxDrift);
}

void AudioOutput::Render(std::size_t frames, double outputRate) {
  buffer_.resize(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    StereoSample mixed;
    for (Input& input : inputs_) {
      const StereoSample sample = input.resampler.Next(*input.source, outputRate);
      mixed.left += sample.left;
      mixed.right += sample.right;
    }
    buffer_[2 * i] = ToPcm(mixed.left);
    buffer_[2 * i + 1] = ToPcm(mixed.right);
  }
  framesRendered_ += frames;
}

} // namespace gh
