// SPDX-License-Identifier: MIT
#include "host/Volume.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gh {

double VolumeDecibels(int percent) {
  return (std::clamp(percent, 0, 100) - 100) * kDecibelsPerPercent;
}

double VolumeGain(int percent) {
  if (percent <= 0) {
    return 0.0;
  }
  return std::pow(10.0, VolumeDecibels(percent) / 20.0);
}

int VolumeStepped(int percent, int steps) {
  // A volume between steps goes to the next one in the direction asked.
  const int clamped = std::clamp(percent, 0, 100);
  int below = clamped / kVolumeStep * kVolumeStep;
  int from = steps > 0 ? below : (clamped % kVolumeStep != 0 ? below + kVolumeStep : below);
  return std::clamp(from + steps * kVolumeStep, 0, 100);
}

std::string VolumeText(int percent) {
  const int clamped = std::clamp(percent, 0, 100);
  char text[48];
  if (clamped == 0) {
    std::snprintf(text, sizeof text, "Volume 0%% (silent)");
  } else {
    std::snprintf(text, sizeof text, "Volume %d%% (%.0f dB)", clamped, VolumeDecibels(clamped));
  }
  return text;
}

void ScaleToVolume(const std::int16_t* samples, std::size_t count, int percent,
                   std::vector<std::int16_t>& out) {
  // In 1/65536ths, so that the loop stays in whole numbers.
  const auto gain = static_cast<std::int64_t>(std::lround(VolumeGain(percent) * 65536.0));
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<std::int16_t>(samples[i] * gain / 65536);
  }
}

} // namespace gh
