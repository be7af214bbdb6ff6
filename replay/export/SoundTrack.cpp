// The sound track laid from the stream's pieces, and its resampling.
// SPDX-License-Identifier: MIT
#include "replay/export/SoundTrack.h"

#include <algorithm>

#include "host/SampleMath.h"

namespace gh {

// Lays scattered pieces of a stream as one gapless track, and changes the rate of such a track.
// next_ is the first frame not yet handed to the sink and never goes back: Add and SilentUpTo both
// fill with silence up to their place, and end_ bounds them both. The resampler is separate and
// keeps its last four frames between calls, so its input must come in order.
void SoundTrack::Silence(std::uint64_t upTo) {
  upTo = std::min(upTo, end_);
  while (next_ < upTo) {
    const std::size_t frames =
        static_cast<std::size_t>(std::min<std::uint64_t>(upTo - next_, 4096));
    silence_.assign(frames * 2, 0);
    sink_(silence_.data(), frames);
    next_ += frames;
  }
}

void SoundTrack::Add(std::uint64_t first, const std::int16_t* stereoFrames,
                     std::size_t frameCount) {
  std::uint64_t from = first;
  std::uint64_t to = std::min<std::uint64_t>(first + frameCount, end_);
  Silence(from);
  from = std::max(from, next_);
  // Nothing is left of a piece that was laid over already or lies past the end; returning keeps
  // next_ from moving back.
  if (from >= to) {
    return;
  }
  // With next_ at 100, a piece of 50 frames from 80 loses its first 20, so 30 are handed on from
  // sample 40.
  sink_(stereoFrames + 2 * (from - first), static_cast<std::size_t>(to - from));
  next_ = to;
}

void SoundTrack::SilentUpTo(std::uint64_t frame) {
  Silence(frame);
}

void TrackResampler::Feed(const std::int16_t* stereoFrames, std::size_t frameCount,
                          std::vector<std::int16_t>& out) {
  if (step_ == 1.0) {
    out.insert(out.end(), stereoFrames, stereoFrames + 2 * frameCount);
    return;
  }
  for (std::size_t i = 0; i < frameCount; ++i) {
    std::copy(history_.begin() + 2, history_.end(), history_.begin());
    history_[6] = stereoFrames[2 * i] / 32768.0f;
    history_[7] = stereoFrames[2 * i + 1] / 32768.0f;
    ++seen_;
    if (seen_ < 3) {
      continue; // the first output frame lies on the first input frame, history[1]
    }
    // Output frames between history[1] and history[2].
    while (position_ < 1.0) {
      const float t = static_cast<float>(position_);
      out.push_back(ToPcm(Cubic(history_[0], history_[2], history_[4], history_[6], t)));
      out.push_back(ToPcm(Cubic(history_[1], history_[3], history_[5], history_[7], t)));
      position_ += step_;
    }
    // Measures from the next input frame. Halving the rate makes step_ 2: position_ goes from 0 to
    // 2, then to 1, so the next input frame yields no output.
    position_ -= 1.0;
  }
}

} // namespace gh
