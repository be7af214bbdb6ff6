// A WAV file's bytes.
// SPDX-License-Identifier: MIT
#include "replay/export/WavFile.h"

namespace gh {
namespace {

// Builds a whole 16-bit stereo WAV file in memory, a 44-byte header and then the samples. Numbers
// go out low byte first, as RIFF wants, whatever the host's own order.
void Put32(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}
void Put16(std::string& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<char>(value & 0xFF));
  bytes.push_back(static_cast<char>(value >> 8));
}

} // namespace

std::string WavFileBytes(const std::vector<std::int16_t>& stereoFrames, int rate) {
  constexpr std::uint16_t kChannels = 2;
  constexpr std::uint16_t kBytesPerSample = 2;
  // The vector counts single samples, not frames: one second at 48000 is 96000 samples, or 192000
  // bytes.
  const auto dataBytes = static_cast<std::uint32_t>(stereoFrames.size() * kBytesPerSample);
  std::string bytes;
  bytes.reserve(44 + dataBytes);
  bytes += "RIFF";
  // Counts what follows this field, so the header's first 8 bytes are left out.
  Put32(bytes, 36 + dataBytes);
  bytes += "WAVEfmt ";
  Put32(bytes, 16);
  Put16(bytes, 1); // PCM
  Put16(bytes, kChannels);
  Put32(bytes, static_cast<std::uint32_t>(rate));
  Put32(bytes, static_cast<std::uint32_t>(rate) * kChannels * kBytesPerSample);
  Put16(bytes, kChannels * kBytesPerSample);
  Put16(bytes, 8 * kBytesPerSample);
  bytes += "data";
  Put32(bytes, dataBytes);
  for (const std::int16_t sample : stereoFrames) {
    // The cast keeps the bits of negative samples: -2 becomes 0xFFFE.
    Put16(bytes, static_cast<std::uint16_t>(sample));
  }
  return bytes;
}

} // namespace gh
