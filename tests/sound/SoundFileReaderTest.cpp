// The sound files' reading: BLASTER settings, the .wav name, and the header's fields.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SoundTestFiles.h"
#include "host/headless/HeadlessHost.h"
#include "platform/DosFiles.h"
#include "platform/Machine.h"
#include "runtime/FileChannels.h"
#include "runtime/RuntimeError.h"
#include "sound/BlasterSettings.h"
#include "sound/SoundPlayer.h"
#include "sound/WaveHeader.h"
#include "support/ScratchDirectory.h"

namespace gh {
namespace {

using test::ScratchDirectory;
using test::WaveBytes;
using test::WaveSpec;
using test::WriteFile;

// A value with the expected result. Port 0 means none was read, -1 a refused port, and -2 a
// channel that cannot be used, in which case dmaChannel still keeps the number that was read.
struct BlasterCase {
  const char* value;
  std::int16_t basePort;
  std::int16_t dmaChannel;
};

// The port is read as up to three hex digits and the channel as a decimal number: "A220" gives
// 544, "A22" gives 34 and "A2F0" gives 752. Without an A the first three characters serve as the
// port, so "220 D1" still works.
TEST(BlasterSettings, ReadFromTheBlasterValue) {
  const BlasterCase cases[] = {
      {"A220 I5 D1 H5 P330 T6", 544, 1},
      {"a220 i5 d1", 544, 1}, // letters are taken in either case
      {"A240 D3", 576, 3},
      {"A22", 34, 0},    // 220h is not assumed; no D, and the value starts with a letter
      {"ACB D1", -1, 0}, // CBh is refused and the channel not read
      {"A220 D9", -2, 9},
      {"A220 D-1", -2, -1},
      {"A220 I5", 544, 0},
      {"", 0, 0},
      {"I5 D1", 0, 0}, // no A: the first three characters, and I stops the reading
      {"A 220", 0, 0},
      {"220 D1", 544, 1},
      {"A220 D1 5", -2, 15}, // blanks inside the number are passed over
      {"A220 D 3", 544, 3},
      {"A220 D2.5", 544, 2}, // halves go to the even neighbour
      {"A220 D3.5", 544, 4},
      {"A220 D1E1", -2, 10}, // an exponent
      {"A220 D+3X", 544, 3},
      {"A2F0 D1", 752, 1},
      {"A220 D-32768", -2, -32768},
  };
  for (const BlasterCase& c : cases) {
    const BlasterSettings settings = ParseBlasterSettings(c.value);
    EXPECT_EQ(settings.basePort, c.basePort) << '"' << c.value << '"';
    EXPECT_EQ(settings.dmaChannel, c.dmaChannel) << '"' << c.value << '"';
  }
}

// The range is checked after rounding: 32767.5 goes to its even neighbour 32,768, one too many. A
// channel that fits 16 bits but cannot be used, such as -32768 above, gives port -2 instead of an
// error.
TEST(BlasterSettings, AChannelBeyondSixteenBitsOverflows) {
  for (const char* value : {"A220 D99999", "A220 D32767.5", "A220 D1E10", "A220 D-40000"}) {
    try {
      ParseBlasterSettings(value);
      ADD_FAILURE() << value << " did not fail";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error, ErrorCode::Overflow) << value;
      EXPECT_EQ(error.place().segment, 0x2000);
    }
  }
  // Not read at all when the port is unusable.
  EXPECT_EQ(ParseBlasterSettings("ACB D99999"), (BlasterSettings{-1, 0}));
}

TEST(BlasterSettings, TheMachineOffersItsCardWhenTheHostHasNone) {
  HeadlessHost host;
  Machine machine(host);
  EXPECT_EQ(ReadBlasterSettings(machine), (BlasterSettings{544, 1}));
  // A variable that is set but empty still counts as the host's own, so the machine's port 544 and
  // channel 1 no longer stand in.
  host.SetEnvironment("BLASTER", "");
  EXPECT_EQ(ReadBlasterSettings(machine), (BlasterSettings{0, 0}));
}

// A dot anywhere in the name counts, even in a directory: "dir.d/Beep" gets no ending.
TEST(SoundFileName, GetsWavOnlyWithoutADot) {
  const std::pair<std::string, std::string> cases[] = {
      {"Sound00.Snd", "Sound00.Snd"}, {"Beep", "Beep.wav"}, {"a.b.c", "a.b.c"},
      {"dir.d/Beep", "dir.d/Beep"},   {"", ".wav"},
  };
  // Each pair is copied because ApplySoundFileName changes its argument in place and the table is
  // const.
  for (auto [name, expected] : cases) {
    ApplySoundFileName(name);
    EXPECT_EQ(name, expected);
  }
}

struct HeaderCase {
  const char* what;
  std::vector<std::uint8_t> bytes;
  std::int16_t dataOffset;
  std::int16_t channels;
  std::int32_t sampleRate;
  std::int32_t dataLength;
};

// Works on its own copy, so the caller's bytes stay whole. A size above the present one would add
// zeros instead of cutting.
std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The data offset is 12 + 8 + format length + 8, or 44 for a 16-byte format chunk. Eighteen bytes
// give 46, and a fact chunk adds 8 + 4 to make 56. A format chunk of 10 still gives 44, as the
// sixteen bytes of fields are read whatever length it states.
TEST(WaveHeader, FieldsAndDataOffsetFollowTheChunksRead) {
  const std::vector<std::uint8_t> samples(100, 0x80);
  WaveSpec plain{.sampleRate = 11025, .samples = samples};
  WaveSpec longFormat = plain;
  longFormat.fmtLength = 18;
  WaveSpec fact = plain;
  fact.factChunk = true;
  WaveSpec shortFormat = plain;
  shortFormat.fmtLength = 10; // nothing to skip
  WaveSpec stereo{.channels = 2, .sampleRate = 22050, .dataLength = 5000, .samples = samples};

  // The file cut at 24 bytes ends right after the channel count, so that field is 1 and the later
  // ones stay 0. Its offset is 24, the bytes that were really there.
  const HeaderCase cases[] = {
      {"plain", WaveBytes(plain), 44, 1, 11025, 100},
      {"18-byte format chunk", WaveBytes(longFormat), 46, 1, 11025, 100},
      {"fact chunk", WaveBytes(fact), 56, 1, 11025, 100},
      {"format chunk under 16 bytes", WaveBytes(shortFormat), 44, 1, 11025, 100},
      {"stereo, data claimed beyond the file", WaveBytes(stereo), 44, 2, 22050, 5000},
      {"empty", {}, 0, 0, 0, 0},
      {"ends before the sample rate", Truncated(WaveBytes(plain), 24), 24, 1, 0, 0},
  };
  for (const HeaderCase& c : cases) {
    ScratchDirectory directory;
    WriteFile("Sound.Snd", c.bytes);
    DosFiles dos;
    FileChannels channels(dos);
    // Starting from -1 asks the reader to fill in the file's length; another value would be left
    // as it is.
    std::int16_t count = -1;
    const WaveHeader header = ReadWaveHeader(channels, "Sound.Snd", count);
    EXPECT_EQ(count, static_cast<std::int16_t>(c.bytes.size())) << c.what;
    EXPECT_EQ(header.dataOffset, c.dataOffset) << c.what;
    EXPECT_EQ(header.channels, c.channels) << c.what;
    EXPECT_EQ(header.sampleRate, c.sampleRate) << c.what;
    EXPECT_EQ(header.dataLength, c.dataLength) << c.what;
    EXPECT_FALSE(channels.InUse(1)) << c.what << ": the file is closed again";
  }
}

TEST(WaveHeader, TheFactChunkIsFoundInAnyCaseAndLeavesItsCountBehind) {
  ScratchDirectory directory;
  auto bytes = WaveBytes(WaveSpec{.factChunk = true, .samples = std::vector<std::uint8_t>(7, 1)});
  // The second chunk's name starts at 12 + 8 + 16 = 36, so these two changes spell "FaCt".
  bytes[36] = 'F';
  bytes[38] = 'C';
  WriteFile("Mixed.Snd", bytes);
  DosFiles dos;
  FileChannels channels(dos);
  std::int16_t count = 3;
  const WaveHeader header = ReadWaveHeader(channels, "Mixed.Snd", count);
  EXPECT_EQ(count, 3) << "a count other than -1 stays";
  // The chunk's own length, 4, is read before the sample count, so a 4 here would mean the wrong
  // read was kept.
  EXPECT_EQ(header.factValue, 7) << "the second read, the sample count, is kept";
  EXPECT_EQ(header.dataOffset, 56);
  EXPECT_EQ(header.dataLength, 7);
  // The field holds the last chunk name read, which shows that the reader went on past the fact
  // chunk.
  EXPECT_EQ(std::string(header.chunkId.begin(), header.chunkId.end()), "data");
}

// Lengths wrap by 65,536: 40,000 becomes -25,536 and 70,000 becomes 4464. At exactly 65,536 the
// count is 0, the same as for an empty file, and 32,767 is the largest length that comes through
// unchanged.
TEST(WaveHeader, CountMinusOneIsTheLengthInSixteenBits) {
  const std::pair<std::size_t, std::int16_t> cases[] = {
      {40000, -25536}, {70000, 4464}, {32767, 32767}, {65536, 0}};
  for (const auto& [size, count] : cases) {
    ScratchDirectory directory;
    WaveSpec spec;
    // The 44 header bytes are part of the wanted file size, so only the rest is filled with
    // samples.
    spec.samples.assign(size - 44, 0x80);
    WriteFile("Long.Snd", WaveBytes(spec));
    DosFiles dos;
    FileChannels channels(dos);
    std::int16_t got = -1;
    ReadWaveHeader(channels, "Long.Snd", got);
    EXPECT_EQ(got, count) << size << " bytes";
  }
}

TEST(WaveHeader, AMissingFileIsCreatedEmptyAndTheLowestFreeChannelIsUsed) {
  ScratchDirectory directory;
  DosFiles dos;
  FileChannels channels(dos);
  WriteFile("Other.Dat", {'x'});
  // Holding channel 1 makes the reader take channel 2. The last two checks then show that it
  // closes its own channel and leaves this one open.
  channels.Open(1, "Other.Dat", FileMode::Input);

  std::int16_t count = -1;
  const WaveHeader header = ReadWaveHeader(channels, "Missing.Snd", count);
  EXPECT_TRUE(std::filesystem::exists("Missing.Snd"));
  EXPECT_EQ(std::filesystem::file_size("Missing.Snd"), 0u);
  EXPECT_EQ(count, 0);
  // Nothing could be read, so the offset does not move and the fields keep their zeros.
  EXPECT_EQ(header.dataOffset, 0);
  EXPECT_EQ(header.fmtLength, 0);
  EXPECT_TRUE(channels.InUse(1));
  EXPECT_FALSE(channels.InUse(2)) << "read on channel 2 and closed";
}

} // namespace
} // namespace gh
