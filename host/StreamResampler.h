// The device feed's resampler: the machine's stream to a device's rate at a ratio that moves.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace gh {

// Resamples interleaved stereo frames (floats, -1 to 1) at a ratio of output frames to input
// frames that may change a little from one call to the next, without a step in the sound:
// libsamplerate's band-limited sinc converter, which glides from one ratio to the next over
// a call's frames (host/StreamResampler.cpp). The web page, whose build takes no C library,
// has a 4-point cubic of its own instead (host/StreamResamplerCubic.cpp).
class StreamResampler {
public:
  StreamResampler();
  ~StreamResampler();
  StreamResampler(const StreamResampler&) = delete;
  StreamResampler& operator=(const StreamResampler&) = delete;

  // Starts afresh: nothing of the frames before is heard after.
  void Reset();
  // Resamples `frames` frames at `ratio` and appends what comes out to `out`. A few frames
  // are held back for what follows them (the converter's look-ahead).
  void Process(const float* stereoFrames, std::size_t frames, double ratio,
               std::vector<float>& out);

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace gh
