// The web page's device feed resampler: 4-point cubic interpolation.
// SPDX-License-Identifier: MIT
#include <array>

#include "host/SampleMath.h"
#include "host/StreamResampler.h"

namespace gh {

struct StreamResampler::State {
  std::vector<float> pending;     // input frames not yet taken, left and right
  std::array<float, 8> history{}; // four frames, oldest first, left and right
  double position = 0.0;          // between the second and the third, 0..1
};

StreamResampler::StreamResampler() : state_(std::make_unique<State>()) {}

StreamResampler::~StreamResampler() = default;

void StreamResampler::Reset() {
  *state_ = State{};
}

void StreamResampler::Process(const float* stereoFrames, std::size_t frames, double ratio,
                              std::vector<float>& out) {
  State& s = *state_;
  s.pending.insert(s.pending.end(), stereoFrames, stereoFrames + 2 * frames);
  const std::size_t available = s.pending.size() / 2;
  const double step = 1.0 / ratio;
  std::size_t taken = 0;
  for (;;) {
    const double position = s.position + step;
    const auto need = static_cast<std::size_t>(position);
    if (taken + need > available) {
      break;
    }
    for (std::size_t i = 0; i < need; ++i, ++taken) {
      for (std::size_t f = 0; f < 6; ++f) {
        s.history[f] = s.history[f + 2];
      }
      s.history[6] = s.pending[2 * taken];
      s.history[7] = s.pending[2 * taken + 1];
    }
    s.position = position - static_cast<double>(need);
    const auto t = static_cast<float>(s.position);
    const auto& h = s.history;
    out.push_back(Cubic(h[0], h[2], h[4], h[6], t));
    out.push_back(Cubic(h[1], h[3], h[5], h[7], t));
  }
  s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<long>(2 * taken));
}

} // namespace gh
