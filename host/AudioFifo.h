// The frames waiting for an audio device, gliding to silence and fading in across a gap.
// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace gh {

// The frames waiting for an audio device (interleaved stereo, 16-bit), and what the device
// plays when they run out in the middle of a sound, as when the program stalls: the last
// level glides down to silence and the frames that come after the gap fade in, where a dead
// stop and a sudden restart would each click. A queue that runs out on silence stays silent.
// Not thread-safe: a host whose device runs on its own thread guards it with a lock.
class AudioFifo {
public:
  // Frames over which the output glides down or fades in (1.3 ms at 48 kHz).
  static constexpr std::size_t kFadeFrames = 64;
  // Levels this close to zero end without a glide: they cannot click.
  static constexpr int kQuietLevel = 32;

  std::size_t size() const { return size_; }
  // Glides begun because the frames ran out in the middle of a sound.
  std::uint64_t underruns() const { return underruns_; }

  void Push(const std::int16_t* stereoFrames, std::size_t count) {
    Reserve(size_ + count);
    const std::size_t capacity = ring_.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = 2 * ((head_ + size_ + i) % capacity);
      ring_[at] = stereoFrames[2 * i];
      ring_[at + 1] = stereoFrames[2 * i + 1];
    }
    size_ += count;
  }

  // Fills `count` frames for the device from the queue, gliding over a shortfall.
  void Pull(std::int16_t* out, std::size_t count) {
    const std::size_t capacity = ring_.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
      if (size_ == 0 && glideLeft_ == 0 && Audible(last_)) {
        ++underruns_;
        glideFrom_[0] = last_[0];
        glideFrom_[1] = last_[1];
        glideLeft_ = kFadeFrames;
        gain_ = 0.0f;
      }
      glideLeft_ -= glideLeft_ > 0 ? 1 : 0;
      const float glide = static_cast<float>(glideLeft_) / static_cast<float>(kFadeFrames);
      for (std::size_t side = 0; side < 2; ++side) {
        float value = glideFrom_[side] * glide;
        if (size_ > 0) {
          value += static_cast<float>(ring_[2 * head_ + side]) * gain_;
        }
        last_[side] = static_cast<std::int16_t>(std::clamp(std::round(value), -32768.0f, 32767.0f));
        out[2 * i + side] = last_[side];
      }
      if (size_ > 0) {
        head_ = (head_ + 1) % capacity;
        --size_;
        gain_ = std::min(1.0f, gain_ + 1.0f / static_cast<float>(kFadeFrames));
      }
    }
  }

  // Fades the last `frames` frames of the queue (all of it when shorter) down to silence,
  // so that a device that stops when they have played ends without a click.
  void FadeOutEnd(std::size_t frames) {
    const std::size_t fade = std::min(size_, frames);
    const std::size_t capacity = ring_.size() / 2;
    for (std::size_t i = 0; i < fade; ++i) {
      const float gain = static_cast<float>(fade - 1 - i) / static_cast<float>(fade);
      const std::size_t at = 2 * ((head_ + size_ - fade + i) % capacity);
      for (std::size_t side = 0; side < 2; ++side) {
        ring_[at + side] =
            static_cast<std::int16_t>(std::round(static_cast<float>(ring_[at + side]) * gain));
      }
    }
  }

  // Drops every frame and starts afresh, as a device that is closed and opened again.
  void Clear() { *this = AudioFifo{}; }

private:
  static bool Audible(const std::int16_t (&frame)[2]) {
    return std::abs(frame[0]) >= kQuietLevel || std::abs(frame[1]) >= kQuietLevel;
  }

  void Reserve(std::size_t frames) {
    const std::size_t capacity = ring_.size() / 2;
    if (frames <= capacity) {
      return;
    }
    std::vector<std::int16_t> larger(2 * std::max(frames, 2 * capacity));
    for (std::size_t i = 0; i < size_; ++i) {
      const std::size_t at = 2 * ((head_ + i) % capacity);
      larger[2 * i] = ring_[at];
      larger[2 * i + 1] = ring_[at + 1];
    }
    ring_ = std::move(larger);
    head_ = 0;
  }

  std::vector<std::int16_t> ring_;
  std::size_t head_ = 0; // frames
  std::size_t size_ = 0; // frames
  std::int16_t last_[2] = {0, 0};
  float glideFrom_[2] = {0.0f, 0.0f};
  std::size_t glideLeft_ = 0;
  float gain_ = 1.0f;
  std::uint64_t underruns_ = 0;
};

} // namespace gh
