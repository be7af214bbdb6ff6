// A WebM or MP4 file read back with FFmpeg's libraries, a GIF with giflib, a WAV by hand.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/Host.h"

namespace gh::test {

struct DecodedVideo {
  std::string videoCodec, audioCodec;
  int width = 0, height = 0;
  std::vector<double> pictureSeconds; // each decoded picture's moment
  // The picture shown at each moment asked for, as red, green and blue.
  std::vector<std::vector<std::uint8_t>> picturesAt;
  int soundRate = 0;
  std::vector<float> sound; // mono, the two sides' mean
};

// Decodes the whole file; `moments` are the seconds whose pictures are kept.
DecodedVideo DecodeVideo(const std::filesystem::path& file, const std::vector<double>& moments);

struct DecodedGif {
  int width = 0, height = 0;
  int images = 0;
  int hundredths = 0; // every image's delay added up
  // The canvas after the last image, as colour indexes with the last image's colours.
  std::vector<std::uint8_t> last;
  std::array<Rgb, 256> palette{};
  bool read = false;
};

DecodedGif DecodeGif(const std::filesystem::path& file);

struct WavSound {
  int rate = 0;
  int channels = 0;
  int bits = 0;
  std::vector<std::int16_t> samples;
  bool read = false;
};

WavSound ReadWav(const std::filesystem::path& file);

} // namespace gh::test
