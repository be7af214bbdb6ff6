// The machine's sound stream as one unbroken track: silence where nothing sounded, resampled.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace gh {

// Lays the stream's pieces (interleaved stereo frames, each at its place in the stream) on
// one track of stream frames [begin, end), silence between them, and hands the track on in
// order as it is laid: everything before a place that no piece can reach any more.
class SoundTrack {
public:
  // Told the track's next frames, in order, each once.
  using Sink = std::function<void(const std::int16_t* stereoFrames, std::size_t frameCount)>;

  SoundTrack(std::uint64_t begin, Sink sink)
      : begin_(begin), next_(begin), sink_(std::move(sink)) {}

  // The track ends at stream frame `end` (nothing after it is kept).
  void EndAt(std::uint64_t end) { end_ = end; }
  // A piece of the stream whose first frame is stream frame `first`; what of it lies before
  // the track's beginning, or is handed on already, is left out.
  void Add(std::uint64_t first, const std::int16_t* stereoFrames, std::size_t frameCount);
  // Nothing more will come before stream frame `frame`: the track is handed on up to there,
  // with silence where nothing sounded.
  void SilentUpTo(std::uint64_t frame);
  // Frames handed on so far.
  std::uint64_t handedOn() const { return next_ - begin_; }

private:
  void Silence(std::uint64_t upTo);

  std::uint64_t begin_;
  std::uint64_t next_;
  std::uint64_t end_ = UINT64_MAX;
  Sink sink_;
  std::vector<std::int16_t> silence_;
};

// Turns 48 kHz stereo frames into another rate by 4-point cubic interpolation, as they come;
// at the same rate they pass unchanged.
class TrackResampler {
public:
  TrackResampler(int fromRate, int toRate) : step_(static_cast<double>(fromRate) / toRate) {}
  // Appends the output frames the input makes to `out`.
  void Feed(const std::int16_t* stereoFrames, std::size_t frameCount,
            std::vector<std::int16_t>& out);

private:
  double step_;
  double position_ = 0.0;          // of the next output frame, between history[1] and history[2]
  std::array<float, 8> history_{}; // four stereo frames
  std::uint64_t seen_ = 0;
};

} // namespace gh
