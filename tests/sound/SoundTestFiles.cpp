// The sound tests' files: RIFF WAVE bytes made, files written and read, sine tone samples.
// SPDX-License-Identifier: MIT
#include "SoundTestFiles.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace gh::test {
namespace {

// Builds RIFF WAVE images in memory for the sound tests, moves whole files to and from disk, and
// makes sine samples to fill them. WaveBytes appends each header field in file order through PutId
// and Put, then patches the RIFF size, which is known only once everything else has been written.
void PutId(std::vector<std::uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::uint8_t>(id[i]));
  }
}

// Lowest byte first, as RIFF wants it: 11025 (0x2B11) in four bytes becomes 11 2B 00 00.
void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

} // namespace

std::vector<std::uint8_t> WaveBytes(const WaveSpec& spec) {
  // A length given in the spec goes into the header as it is, so a test can declare more or fewer
  // bytes than the samples that follow.
  const auto dataLength =
      static_cast<std::uint32_t>(spec.dataLength >= 0 ? spec.dataLength : spec.samples.size());
  std::vector<std::uint8_t> out;
  PutId(out, "RIFF");
  Put(out, 0, 4); // filled in below
  PutId(out, "WAVE");
  PutId(out, "fmt ");
  Put(out, static_cast<std::uint32_t>(spec.fmtLength), 4);
  Put(out, 1, 2); // PCM
  Put(out, static_cast<std::uint32_t>(spec.channels), 2);
  Put(out, static_cast<std::uint32_t>(spec.sampleRate), 4);
  Put(out,
      static_cast<std::uint32_t>(spec.byteRate >= 0 ? spec.byteRate
                                                    : spec.channels * spec.sampleRate),
      4);
  // The block size equals the channel count because each sample is one byte.
  Put(out, static_cast<std::uint32_t>(spec.channels), 2);
  Put(out, 8, 2);
  // A fmtLength below 16 adds nothing here: the 16 standard bytes are still written, and only the
  // declared length is smaller.
  out.resize(out.size() + static_cast<std::size_t>(std::max(0, spec.fmtLength - 16)), 0);
  if (spec.factChunk) {
    PutId(out, "fact");
    Put(out, 4, 4);
    Put(out, static_cast<std::uint32_t>(spec.samples.size()), 4);
  }
  PutId(out, "data");
  Put(out, dataLength, 4);
  out.insert(out.end(), spec.samples.begin(), spec.samples.end());
  // The RIFF size leaves out its own id and size field: 100 samples behind a plain 44-byte header
  // give 136.
  const auto riffSize = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) {
    out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riffSize >> (8 * i));
  }
  return out;
}

void WriteFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers both opening
  // and writing.
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened reads as empty, without an error.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> ToneSamples(std::size_t count, double sampleRate, double hz,
                                      double amplitude) {
  std::vector<std::uint8_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double value =
        amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / sampleRate);
    // An amplitude of 1 spans 1 to 255 around 128; a larger one would leave the byte's range and
    // wrap.
    samples[i] = static_cast<std::uint8_t>(std::lround(128.0 + 127.0 * value));
  }
  return samples;
}

} // namespace gh::test
