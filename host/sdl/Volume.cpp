/*
 * Scales 16-bit samples by a clamped whole percentage.
 */
#include "host/sdl/Volume.h"

#include <algorithm>

namespace gh {

void ScaleToVolume(const std::int16_t* samples, std::size_t count, int percent,
                   std::vector<std::int16_t>& out) {
  const int volume = std::clamp(percent, 0, 100);
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Multiplied as int before dividing, which truncates toward zero: -5 at 50 gives -2.
    out[i] = static_cast<std::int16_t>(samples[i] * volume / 100);
  }
}

} // namespace gh
