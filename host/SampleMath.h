// The sample arithmetic the emulated PC's mixer and the hosts' device feeds share.
// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gh {

// Catmull-Rom interpolation between p1 and p2 at t in 0..1.
inline float Cubic(float p0, float p1, float p2, float p3, float t) {
  return p1 + 0.5f * t *
                  (p2 - p0 +
                   t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
}

// A sample from -1 to 1 as a 16-bit one, clipped at full scale.
inline std::int16_t ToPcm(float value) {
  const float scaled = std::round(value * 32768.0f);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

} // namespace gh
