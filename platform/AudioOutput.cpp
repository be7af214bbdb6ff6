#include "platform/AudioOutput.h"

#include <algorithm>
#include <cmath>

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

AudioOutput::AudioOutput(Host& host) : host_(host), lastPump_(host.MonotonicSeconds()) {}

void AudioOutput::AddSource(AudioSource& source) {
  inputs_.push_back(Input{&source, {}});
}

void AudioOutput::Pump() {
  const int deviceRate = host_.AudioRate();
  const double rate = deviceRate > 0 ? deviceRate : kSilentRate;
  const double now = host_.MonotonicSeconds();
  const double elapsed = std::max(0.0, now - lastPump_);
  lastPump_ = now;
  const double target = kQueueSeconds * rate;

  double speed = 1.0;
  if (deviceRate > 0) {
    const double queued = static_cast<double>(host_.QueuedAudioFrames());
    if (queued > 3.0 * target) {
      due_ = 0.0; // the device has fallen far behind: let it drain first
      return;
    }
    if (!primed_) {
      due_ = target; // the first fill puts the queue at its level at once
      primed_ = true;
    }
    speed = queued < target ? 1.0 + kDriftCorrection : 1.0 - kDriftCorrection;
  }
  // After a stall the devices resume rather than race through the time they missed.
  due_ = std::min(due_ + elapsed * rate * speed, target);
  const double frames = std::floor(due_);
  due_ -= frames;
  if (frames > 0.0) {
    Render(static_cast<std::size_t>(frames), rate);
    if (deviceRate > 0) {
      host_.QueueAudio(buffer_.data(), static_cast<std::size_t>(frames));
    }
  }
}

void AudioOutput::Render(std::size_t frames, double rate) {
  buffer_.resize(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    StereoSample mixed;
    for (Input& input : inputs_) {
      const StereoSample sample = input.resampler.Next(*input.source, rate);
      mixed.left += sample.left;
      mixed.right += sample.right;
    }
    buffer_[2 * i] = ToPcm(mixed.left);
    buffer_[2 * i + 1] = ToPcm(mixed.right);
  }
  framesRendered_ += frames;
}

} // namespace gh
