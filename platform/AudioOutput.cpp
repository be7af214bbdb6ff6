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

// The queue's level within this of its target counts as at its level.
constexpr double kBandSeconds = 0.002;
// A device measured this close to its nominal rate counts as on time.
constexpr double kSteadyDrift = 0.001;

double BandFrames(double rate) {
  return kBandSeconds * rate;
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
      if (!deviceHeld_) {
        // The device opens again, perhaps another one: its clock is measured anew, from the
        // last opening's measure (which no stall or dry queue went into) until then.
        correction_ = 0.0;
        measuredFrames_ = 0.0;
        measuredSeconds_ = 0.0;
      }
      // A sound begins: the queue is filled to its level at once, so that the sound is
      // heard from its first frame.
      frames = std::max(0.0, std::floor(target - queued));
      level_ = target;
      due_ = 0.0;
      soundingSince_ = now;
      ratio_ = (1.0 + drift_) * (1.0 + correction_);
    } else {
      frames = FramesToQueue(queued, elapsed, target, rate);
    }
    lastQueued_ = queued + frames;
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

double AudioOutput::FramesToQueue(double queued, double elapsed, double target, double rate) {
  if (queued > 3.0 * target) {
    due_ = 0.0; // the device has fallen far behind: let it drain first
    return 0.0;
  }
  if (elapsed > kQueueSeconds) {
    // A stall: the devices' own time went on meanwhile. What fell due and can no longer be
    // played in time is dropped, and the queue is filled to its level again.
    const double refill = std::max(0.0, std::floor(target - queued));
    Skip(std::max(0.0, elapsed * rate * ratio_ - refill), rate * ratio_);
    level_ = target;
    due_ = 0.0;
    return refill;
  }
  const bool settling = lastPump_ - soundingSince_ < kSettleSeconds;
  if (!settling && queued > 0.0) {
    MeasureDevice(queued, elapsed, rate);
  }
  FollowDevice(queued + elapsed * rate, elapsed, target, rate);
  due_ += elapsed * rate * ratio_;
  double frames = std::floor(due_);
  due_ -= frames;
  if (settling) {
    // The device fills buffers of its own as it starts: made up at once, not by playing
    // faster.
    const double shortfall = std::floor(target - (queued + frames));
    if (shortfall > BandFrames(rate)) {
      frames += shortfall;
      level_ = target;
    }
  }
  return frames;
}

void AudioOutput::MeasureDevice(double queued, double step, double rate) {
  // The frames the device took since the last pump, at its nominal rate's pace or not.
  const double taken = lastQueued_ - queued;
  if (step <= 0.0 || taken <= 0.0) {
    return;
  }
  // The speed over all the time measured, which a device's bursts and pauses hardly move.
  measuredFrames_ += taken;
  measuredSeconds_ += step;
  if (measuredSeconds_ >= kMeasureSeconds) {
    const double speed = measuredFrames_ / (measuredSeconds_ * rate);
    drift_ = std::clamp(speed - 1.0, -kMaxDrift, kMaxDrift);
  }
}

void AudioOutput::FollowDevice(double level, double step, double target, double rate) {
  // A proportional hold on the queue's level as it will be once this pump's frames are in,
  // on top of the device's measured speed, bounded and changed slowly so that it is never
  // heard. Within a narrow band around the target nothing changes, so that a device on time
  // plays every frame at exactly the nominal ratio.
  constexpr double kSmoothingSeconds = 0.02;
  level_ += std::min(1.0, step / kSmoothingSeconds) * (level - level_);
  const double off = (target - level_) / rate; // seconds of sound the queue is short
  const double error = std::copysign(std::max(0.0, std::abs(off) - kBandSeconds), off);
  const double wanted = std::clamp(error / kFollowSeconds, -kMaxCorrection, kMaxCorrection);
  correction_ += std::clamp(wanted - correction_, -kCorrectionStep, kCorrectionStep);
  const double speed = std::abs(drift_) < kSteadyDrift ? 1.0 : 1.0 + drift_;
  ratio_ = speed * (1.0 + correction_);
}

void AudioOutput::Skip(double frames, double outputRate) {
  constexpr std::size_t kChunk = 4096;
  auto left = static_cast<std::size_t>(frames);
  while (left > 0) {
    const std::size_t chunk = std::min(left, kChunk);
    Render(chunk, outputRate);
    left -= chunk;
  }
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
