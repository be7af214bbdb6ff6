// A WAV file's bytes: 16-bit stereo PCM.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gh {

// The whole file: its RIFF header and the interleaved stereo frames, little-endian.
std::string WavFileBytes(const std::vector<std::int16_t>& stereoFrames, int rate);

} // namespace gh
