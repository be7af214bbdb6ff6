// The supplied sounds: plain 8-bit mono files the player takes whole, and how they sound.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SoundTestFiles.h"
#include "platform/DosFiles.h"
#include "runtime/FileChannels.h"
#include "sound/SoundPlayer.h"
#include "sound/WaveHeader.h"
#include "support/ScratchDirectory.h"

namespace gh {
namespace {

// Checks the game's own sound files against what the player's header reading and block arithmetic
// expect, then against how they should sound. The first test walks the table, copying each file
// into the current directory, reading its header through the emulated file channels and comparing
// that with the raw bytes. The second reads two files straight from the game folder and judges
// pitch by counting zero crossings.
struct SuppliedSound {
  const char* name;
  double shortest, longest; // seconds
};

constexpr SuppliedSound kSounds[] = {
    {"Sound00.Snd", 0.2, 0.6},  // pickup chime
    {"Sound01.Snd", 1.7, 2.3},  // title jingle
    {"Sound02.Snd", 0.6, 1.6},  // start fanfare
    {"Sound03.Snd", 0.05, 0.3}, // page turn
    {"Sound04.Snd", 0.8, 2.0},  // farewell
    {"Sound05.Snd", 0.01, 0.1}, // menu tick
};

// Zero crossings a second over samples [from, to): a rough pitch.
double CrossingRate(const std::vector<std::uint8_t>& samples, std::size_t from, std::size_t to,
                    double rate) {
  // Starts at from + 1 because each step compares a sample with the one before it, which must lie
  // inside the range.
  std::size_t crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    crossings += (samples[i - 1] < 128) != (samples[i] < 128);
  }
  // A cycle crosses the centre twice, hence the halving: 1000 crossings in 5000 samples at 10000 a
  // second are 500 cycles in half a second, or 1000 Hz.
  return static_cast<double>(crossings) / 2.0 / (static_cast<double>(to - from) / rate);
}

TEST(SuppliedSounds, ArePlainEightBitMonoFilesThePlayerTakesWhole) {
  test::ScratchDirectory directory;
  DosFiles dos;
  FileChannels channels(dos);
  bool highSpeed = false, normal = false;
  for (const SuppliedSound& sound : kSounds) {
    // The copy goes under the bare name, the same one that ReadWaveHeader is given below.
    std::filesystem::copy_file(std::filesystem::path(GH_GAME_DIR) / sound.name, sound.name);
    const auto bytes = test::ReadFile(sound.name);
    std::int16_t count = -1;
    const WaveHeader header = ReadWaveHeader(channels, sound.name, count);

    // Below 32768 the file's size fits a signed 16-bit count, so the comparison after this one
    // cannot pass on a wrapped value.
    EXPECT_LT(bytes.size(), 32768u) << sound.name;
    EXPECT_EQ(count, static_cast<std::int16_t>(bytes.size())) << sound.name;
    EXPECT_EQ(header.dataOffset, 44) << sound.name;
    // Sample data fills everything after the 44-byte header, so no other chunk trails it; the
    // sample checks below rely on that.
    EXPECT_EQ(header.dataLength, static_cast<std::int32_t>(bytes.size()) - 44) << sound.name;
    EXPECT_EQ(header.channels, 1) << sound.name;
    EXPECT_EQ(header.bitsPerSample, 8) << sound.name;
    EXPECT_EQ(header.formatTag, 1) << sound.name;
    EXPECT_EQ(header.byteRate, header.sampleRate) << sound.name;
    EXPECT_EQ(BlockLength(count, header.dataLength), header.dataLength) << "played whole";

    // The card plays 1,000,000 / (256 - time constant) bytes a second: these rates exactly.
    const int divisor = 256 - TimeConstant(header.channels, header.sampleRate);
    // Holds only for rates that divide 1,000,000 evenly: 25000 gives a divisor of 40 and passes,
    // while 11025 would need about 90.7 and cannot.
    EXPECT_EQ(header.sampleRate * divisor, 1000000) << sound.name;
    (header.byteRate > SoundPlayer::kHighSpeedByteRate ? highSpeed : normal) = true;

    // One byte is one sample here, given the mono 8-bit checks above, so length over rate is the
    // duration.
    const double seconds = static_cast<double>(header.dataLength) / header.sampleRate;
    EXPECT_GE(seconds, sound.shortest) << sound.name;
    EXPECT_LE(seconds, sound.longest) << sound.name;

    // Soft edges and no clipping.
    const std::vector<std::uint8_t> samples(bytes.begin() + 44, bytes.end());
    // 128 is the silent centre of unsigned 8-bit sound; starting or ending far from it would be
    // heard as a click.
    EXPECT_NEAR(samples.front(), 128, 2) << sound.name;
    EXPECT_NEAR(samples.back(), 128, 2) << sound.name;
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(),
                            [](std::uint8_t s) { return s == 0 || s == 255; }),
              0)
        << sound.name;
  }
  // Both flags gather over the whole table, so changing one sound's rate can leave a transfer mode
  // without a sound that uses it.
  EXPECT_TRUE(highSpeed) << "one sound takes the high-speed transfer";
  EXPECT_TRUE(normal) << "and one the normal transfer";
}

TEST(SuppliedSounds, TheChimeIsBrightAndTheFarewellFalls) {
  const auto chime = test::ReadFile(std::filesystem::path(GH_GAME_DIR) / "Sound00.Snd");
  const std::vector<std::uint8_t> chimeSamples(chime.begin() + 44, chime.end());
  // The rate is passed in by hand rather than read from the header, so it has to match the file's;
  // the same goes for the farewell's 10000 below.
  EXPECT_GT(CrossingRate(chimeSamples, 0, chimeSamples.size() / 2, 25000.0), 1000.0);

  const auto farewell = test::ReadFile(std::filesystem::path(GH_GAME_DIR) / "Sound04.Snd");
  const std::vector<std::uint8_t> samples(farewell.begin() + 44, farewell.end());
  const std::size_t quarter = samples.size() / 4;
  const double rate = 10000.0;
  // Compares the first quarter with the last, so only the overall fall in pitch counts, not the
  // path between them.
  EXPECT_GT(CrossingRate(samples, 0, quarter, rate),
            1.5 * CrossingRate(samples, 3 * quarter, samples.size(), rate));
}

} // namespace
} // namespace gh
