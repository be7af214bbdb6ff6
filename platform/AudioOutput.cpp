// The audio output stage's implementation: devices run, resampled to the stream's rate, mixed.
// SPDX-License-Identifier: MIT
#include "platform/AudioOutput.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/SampleMath.h"

namespace gh {
namespace {

// Rendered in pieces of at most this many frames.
constexpr std::uint64_t kChunk = 4096;

} // namespace

void AudioOutput::Resampler::Advance(AudioSource& source, std::uint64_t frames) {
  // The rate is asked again only after the source has given a frame: it is the source's
  // state, which nothing else changes while it renders.
  double step = source.FrameRate() / kRate;
  for (std::uint64_t i = 0; i < frames; ++i) {
    position += step;
    if (position >= 1.0) {
      do {
        history = {history[1], history[2], history[3], source.NextFrame()};
        position -= 1.0;
      } while (position >= 1.0);
      step = source.FrameRate() / kRate;
    }
  }
}

StereoSample AudioOutput::Resampler::Next(AudioSource& source) {
  position += source.FrameRate() / kRate;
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

AudioOutput::AudioOutput(Host& host, bool mix) : host_(host), mix_(mix) {}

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
    // A device has begun to sound since the last pump: due at the stream's next frame.
    return static_cast<double>(framesDue_ + 1) / kRate;
  }
  if (hostHeld_) {
    return restingSince_ + kReleaseSeconds;
  }
  return std::numeric_limits<double>::infinity();
}

void AudioOutput::AdvanceTo(double seconds, bool skipped) {
  // Frame n of the stream is the machine's moment n / kRate.
  const double at = std::floor(seconds * kRate);
  const auto due = at > 0.0 ? static_cast<std::uint64_t>(at) : 0;
  if (due <= framesDue_) {
    return;
  }
  std::uint64_t frames = due - framesDue_;
  renderedUpTo_ = framesDue_;
  framesDue_ = due;
  lastPump_ = seconds;
  while (frames > 0 && !AtRest()) {
    sounding_ = true;
    const std::uint64_t chunk = std::min(frames, kChunk);
    Render(chunk, !skipped);
    frames -= chunk;
  }
  if (frames > 0 && sounding_) {
    // Everything came to rest: nothing changes until a device sounds again.
    sounding_ = false;
    restingSince_ = seconds;
  }
  if (!sounding_ && hostHeld_ && seconds - restingSince_ >= kReleaseSeconds) {
    hostHeld_ = false;
    host_.AudioRests();
  }
}

void AudioOutput::Render(std::uint64_t frames, bool keep) {
  if (!mix_) {
    // Device by device: nothing outside them changes while they render, and no device reads
    // another, so each takes the same frames as when they take them in turn.
    for (Input& input : inputs_) {
      input.resampler.Advance(*input.source, frames);
    }
    framesRendered_ += frames;
    hostHeld_ = hostHeld_ || keep; // as if handed over: the release comes as it would
    return;
  }
  buffer_.resize(static_cast<std::size_t>(frames) * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    StereoSample mixed;
    for (Input& input : inputs_) {
      const StereoSample sample = input.resampler.Next(*input.source);
      mixed.left += sample.left;
      mixed.right += sample.right;
    }
    buffer_[2 * i] = ToPcm(mixed.left);
    buffer_[2 * i + 1] = ToPcm(mixed.right);
  }
  framesRendered_ += frames;
  renderedUpTo_ += frames;
  if (keep) {
    hostHeld_ = true;
    host_.PlayAudio(buffer_.data(), static_cast<std::size_t>(frames));
  }
}

} // namespace gh
