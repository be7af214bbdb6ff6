// A sound file's fields up to its first sample, and their reading on a file channel.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace gh {

class FileChannels;

// The fields of a sound file up to its first sample byte, in the order they are read.
// Numbers are little-endian and signed; ids are four raw bytes. Bytes past the end of the
// file read as zero.
struct WaveHeader {
  std::array<std::uint8_t, 4> riffId{};
  std::int32_t riffSize = 0;
  std::array<std::uint8_t, 4> waveId{};
  std::array<std::uint8_t, 4> fmtId{};
  std::int32_t fmtLength = 0;
  std::int16_t formatTag = 0;
  std::int16_t channels = 0;
  std::int32_t sampleRate = 0;
  std::int32_t byteRate = 0;
  std::int16_t blockAlign = 0;
  std::int16_t bitsPerSample = 0;
  std::array<std::uint8_t, 4> chunkId{};
  std::int32_t factValue = 0;
  std::int32_t dataLength = 0;
  // Bytes the header reads took from the file: the 0-based offset of the first sample.
  std::int16_t dataOffset = 0;
};

// The file's length as a count: its low 16 bits read as a signed number.
std::int16_t CountFromLength(std::int64_t length);

// Opens fileName in binary mode on the lowest free channel (creating a missing file empty),
// replaces a count of -1 by the file's length (CountFromLength), reads the header field by
// field, and closes the file. The chunk after the format chunk, or after a fact chunk, is
// taken as the data chunk whatever its id.
WaveHeader ReadWaveHeader(FileChannels& channels, const std::string& fileName, std::int16_t& count);

} // namespace gh
