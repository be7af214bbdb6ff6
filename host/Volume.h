// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gh {

// The volume is a percentage on a decibel scale, so that each step sounds like the same
// change: 100 is the sound as it is made, each 10 below it 4 dB quieter (50 is -20 dB,
// 10 is -36 dB), and 0 is silence.
inline constexpr int kVolumeStep = 10;
inline constexpr double kDecibelsPerPercent = 0.4;

// The attenuation of a volume in decibels (0 for 100, negative below); none for 0.
double VolumeDecibels(int percent);
// The factor the samples are multiplied by at a volume (1 at 100, 0 at 0).
double VolumeGain(int percent);
// The volume a step down or up from another, within 0-100.
int VolumeStepped(int percent, int steps);
// How the window names it: "Volume 70% (-12 dB)", "Volume 0% (silent)".
std::string VolumeText(int percent);

// The samples at a volume in percent (0-100, out-of-range values clamped), into out.
void ScaleToVolume(const std::int16_t* samples, std::size_t count, int percent,
                   std::vector<std::int16_t>& out);

} // namespace gh
