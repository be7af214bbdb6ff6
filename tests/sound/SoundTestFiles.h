// The sound tests' files: RIFF WAVE bytes for a test, whole-file helpers, a sine tone.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ScratchDirectory.h"

namespace gh::test {

// What goes into a RIFF WAVE file for a test.
struct WaveSpec {
  std::int16_t channels = 1;
  std::int32_t sampleRate = 11025;
  std::int32_t byteRate = -1;   // -1: channels x sampleRate
  std::int32_t fmtLength = 16;  // bytes beyond 16 are written as zeros
  bool factChunk = false;       // written with a lower-case id, as is usual
  std::int32_t dataLength = -1; // -1: the number of samples
  std::vector<std::uint8_t> samples;
};

std::vector<std::uint8_t> WaveBytes(const WaveSpec& spec);
void WriteFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file);

// Samples of a sine tone, 8-bit unsigned, starting at the centre.
std::vector<std::uint8_t> ToneSamples(std::size_t count, double sampleRate, double hz,
                                      double amplitude);

} // namespace gh::test
