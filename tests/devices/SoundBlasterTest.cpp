// The Sound Blaster: reset and status, single-cycle, stereo and high-speed play, the mixer.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/AudioOutput.h"
#include "platform/DmaController.h"
#include "platform/InterruptController.h"
#include "platform/PhysicalMemory.h"
#include "platform/SoundBlaster.h"

namespace gh {
namespace {

// Plays sample blocks through a Sound Blaster wired to real DMA and interrupt controllers, and
// checks its levels, timing, interrupts and mixer, then how BLASTER text becomes a card location.
// Data runs from memory through DMA channel 1 to the card, which yields one stereo frame per
// NextFrame call; nothing moves between those calls. A block has to be loaded and its channel
// programmed before frames are drawn, and the end of a block shows only in the frame after its
// last sample.
constexpr std::uint16_t kBase = 0x220;
// Offset 1000h in page 2, which leaves room for the second block at 29000h in the same 64 KB page.
constexpr std::uint32_t kBlock = 0x21000;

// A card at 220h on DMA 1 and IRQ 5, wired by hand.
struct CardFixture {
  PhysicalMemory memory;
  DmaController dma{memory};
  InterruptController pic;
  // Members are initialised in declaration order, and the card takes lines from dma and pic, so it
  // must stay below them.
  SoundBlaster card{kBase, dma.Line(1), pic.Line(5)};

  void Dsp(std::initializer_list<std::uint8_t> bytes) {
    // Commands and their parameters share one port, so the DSP tells them apart by order alone.
    for (std::uint8_t b : bytes) {
      card.Out(kBase + 0x0C, b);
    }
  }
  void Mixer(std::uint8_t index, std::uint8_t value) {
    // The index selects the register that the data port then reaches, and it stays selected for
    // later reads.
    card.Out(kBase + 0x04, index);
    card.Out(kBase + 0x05, value);
  }
  // Loads the bytes and programs DMA channel 1 for them (single cycle, memory to device).
  void Load(const std::vector<std::uint8_t>& bytes, std::uint32_t address = kBlock) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      memory.Write(address + static_cast<std::uint32_t>(i), bytes[i]);
    }
    // The count is one less than the size, so the vector must not be empty: a size of 0 would wrap
    // to FFFFh.
    const auto length = static_cast<std::uint16_t>(bytes.size() - 1);
    // The mask goes on first and comes off last, so the channel cannot serve a half-written
    // address or count.
    dma.Out(0x0A, 0x05);
    dma.Out(0x0C, 0x00);
    dma.Out(0x0B, 0x49);
    dma.Out(0x02, address & 0xFF);
    dma.Out(0x02, address >> 8 & 0xFF);
    dma.Out(0x83, address >> 16 & 0xFF);
    dma.Out(0x03, length & 0xFF);
    dma.Out(0x03, length >> 8);
    dma.Out(0x0A, 0x01);
  }
  void Play(const std::vector<std::uint8_t>& bytes, std::uint8_t timeConstant = 156) {
    Load(bytes);
    const auto length = static_cast<std::uint16_t>(bytes.size() - 1);
    // Speaker on, then the time constant, then single-cycle output with its length less one, low
    // byte first. Six bytes send 05h 00h. The default time constant of 156 gives 10,000 bytes a
    // second.
    Dsp({0xD1, 0x40, timeConstant, 0x14, static_cast<std::uint8_t>(length & 0xFF),
         static_cast<std::uint8_t>(length >> 8)});
    // Full volume on both sides lets tests compare frames with Level directly; the mixer's reset
    // value of 99h would scale them down.
    Mixer(0x22, 0xFF);
  }
  std::vector<StereoSample> Frames(std::size_t count) {
    std::vector<StereoSample> frames;
    for (std::size_t i = 0; i < count; ++i) {
      frames.push_back(card.NextFrame());
    }
    return frames;
  }
};

float Level(std::uint8_t sample) {
  // Samples are unsigned with silence at 80h: 00h gives -1, C0h gives 0.5 and FFh gives about
  // 0.992.
  return (sample - 128.0f) / 128.0f;
}

TEST(SoundBlaster, ResetVersionAndStatusPorts) {
  CardFixture f;
  EXPECT_EQ(f.card.In(kBase + 0x0C) & 0x80, 0) << "write buffer ready";
  EXPECT_EQ(f.card.In(kBase + 0x0E) & 0x80, 0) << "nothing to read yet";

  f.card.Out(kBase + 0x06, 0x01);
  f.card.Out(kBase + 0x06, 0x00);
  EXPECT_EQ(f.card.In(kBase + 0x0E) & 0x80, 0x80);
  EXPECT_EQ(f.card.In(kBase + 0x0A), SoundBlaster::kResetAnswer);

  f.Dsp({0xE1});
  // The version takes two reads, major number first.
  EXPECT_EQ(f.card.In(kBase + 0x0A), 3);
  EXPECT_EQ(f.card.In(kBase + 0x0A), 2);
  // The DSP answers E0h with its parameter inverted: 5Ah becomes A5h.
  f.Dsp({0xE0, 0x5A});
  EXPECT_EQ(f.card.In(kBase + 0x0A), 0xA5);
  f.Dsp({0xD1, 0xD8});
  EXPECT_EQ(f.card.In(kBase + 0x0A), 0xFF) << "speaker status: on";
  EXPECT_EQ(f.card.In(kBase + 0x08), 0xFF) << "ports the card does not decode float";
}

TEST(SoundBlaster, SingleCyclePlaysTheBlockAtItsRateAndInterruptsAtTheEnd) {
  CardFixture f;
  // Starting at 80h, level 0, means no opening glide disturbs the exact comparisons.
  const std::vector<std::uint8_t> block = {0x80, 0xC0, 0xFF, 0x40, 0x00, 0x80};
  f.Play(block, 156);
  EXPECT_DOUBLE_EQ(f.card.FrameRate(), 10000.0) << "1,000,000 / (256 - 156)";
  EXPECT_TRUE(f.card.playing());

  const auto frames = f.Frames(block.size());
  for (std::size_t i = 0; i < block.size(); ++i) {
    EXPECT_FLOAT_EQ(frames[i].left, Level(block[i])) << "frame " << i;
    EXPECT_FLOAT_EQ(frames[i].right, frames[i].left);
  }
  EXPECT_EQ(f.pic.requests() & 0x20, 0) << "the interrupt follows the last sample's frame";
  // This seventh call finds the six-byte block used up; only now does the card stop and raise its
  // line.
  f.card.NextFrame();
  EXPECT_FALSE(f.card.playing());
  EXPECT_EQ(f.pic.requests() & 0x20, 0x20);
  EXPECT_EQ(f.dma.In(0x08) & 0x02, 0x02) << "the channel reached its terminal count";

  // The value is not needed: the read itself lowers the interrupt line.
  f.card.In(kBase + 0x0E);
  EXPECT_EQ(f.pic.requests() & 0x20, 0) << "reading the read-buffer status acknowledges";
}

TEST(SoundBlaster, StereoHalvesTheFrameRateAndAlternatesSides) {
  CardFixture f;
  f.Play({0x80, 0x80, 0xFF, 0x00, 0xC0, 0x40}, 206); // 20,000 bytes a second
  // Stereo is switched on before the first frame is drawn, so the bytes pair up from the start,
  // left first: frame 1 takes FFh and 00h. Two bytes a frame turn 20,000 bytes a second into
  // 10,000 frames.
  f.Mixer(0x0E, 0x22);
  EXPECT_TRUE(f.card.stereo());
  EXPECT_DOUBLE_EQ(f.card.FrameRate(), 10000.0);
  const auto frames = f.Frames(3);
  EXPECT_FLOAT_EQ(frames[1].left, Level(0xFF));
  EXPECT_FLOAT_EQ(frames[1].right, Level(0x00));
  EXPECT_FLOAT_EQ(frames[2].left, Level(0xC0));
  EXPECT_FLOAT_EQ(frames[2].right, Level(0x40));
}

TEST(SoundBlaster, HighSpeedUsesTheBlockSizeAndANewTransferReplacesTheOldAtOnce) {
  CardFixture f;
  const std::vector<std::uint8_t> first(1000, 0xC0);
  f.Load(first);
  // Command 48h only sets the block size; 91h, which takes no parameters, starts the high-speed
  // transfer.
  f.Dsp({0xD1, 0x40, 211, 0x48, 0xE7, 0x03, 0x91}); // block of 3E7h + 1 bytes
  f.Mixer(0x22, 0xFF);
  EXPECT_EQ(f.card.bytesRemaining(), 1000u);
  const StereoSample before = f.Frames(10).back();
  EXPECT_EQ(f.card.bytesRemaining(), 990u);

  // A second high-speed transfer mid-block: the DSP takes it at once.
  f.Load({0x90, 0xA0, 0xB0}, kBlock + 0x8000);
  // The speaker and time constant carry over from the first transfer, so only the new size and the
  // start command are sent.
  f.Dsp({0x48, 0x02, 0x00, 0x91});
  EXPECT_EQ(f.card.bytesRemaining(), 3u);
  const auto frames = f.Frames(3);
  // The old block stood at 0.5 and the new one opens at 0.125, so a bare switch would jump by
  // 0.375.
  EXPECT_NEAR(frames[0].left, before.left, 0.01) << "the switch glides, it does not click";
  // Each step follows the new block (A0h - 90h = 1/8), less a sliver of the dying glide.
  EXPECT_NEAR(frames[1].left - frames[0].left, 0.125, 0.01);
  EXPECT_NEAR(frames[2].left - frames[1].left, 0.125, 0.01);
  f.card.NextFrame();
  EXPECT_FALSE(f.card.playing());
}

TEST(SoundBlaster, SilentWithoutTheSpeakerOrWithTheMasterVolumeDown) {
  CardFixture f;
  // Play is avoided here because it would turn the speaker on.
  f.Load({0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  f.Dsp({0x40, 156, 0x14, 0x04, 0x00}); // no speaker-on
  f.Mixer(0x22, 0xFF);
  for (const StereoSample& frame : f.Frames(5)) {
    EXPECT_EQ(frame.left, 0.0f);
  }

  CardFixture g;
  g.Play(std::vector<std::uint8_t>(400, 0xFF));
  g.Mixer(0x22, 0xF0); // left full, right off
  // At 10,000 frames a second, 300 frames are 30 ms, enough for the opening glide to fade while
  // the 400-byte block is still playing.
  const StereoSample frame = g.Frames(300).back();
  EXPECT_NEAR(frame.left, Level(0xFF), 1e-3);
  EXPECT_NEAR(frame.right, 0.0f, 1e-3);
}

// Each master volume level scales the output by 2 dB a step below full at 15, exactly as
// the power function gives it; 0 is silent.
TEST(SoundBlaster, MasterVolumeLevelsStepByTwoDecibels) {
  CardFixture f;
  f.Play(std::vector<std::uint8_t>(4000, 0xFF));
  f.Frames(400); // the start's glide has died away
  for (int level = 0; level < 16; ++level) {
    // The high nibble is the left level and the low nibble the right, so each pass tests two
    // levels: level 3 sets left to 3 and right to 12. The very next frame must already have the
    // new volume.
    f.Mixer(0x22, static_cast<std::uint8_t>(level << 4 | (15 - level)));
    const StereoSample frame = f.Frames(1).back();
    auto gain = [](int l) {
      // Level 14 gives 10 to the power -0.1, about 0.794. The comparison is exact, so the power is
      // taken in double and rounded to float once.
      return l == 0 ? 0.0f : static_cast<float>(std::pow(10.0, -2.0 * (15.0 - l) / 20.0));
    };
    EXPECT_EQ(frame.left, Level(0xFF) * gain(level)) << "level " << level;
    EXPECT_EQ(frame.right, Level(0xFF) * gain(15 - level)) << "level " << 15 - level;
  }
}

TEST(SoundBlaster, MixerResetRestoresItsDefaults) {
  CardFixture f;
  f.Mixer(0x22, 0xFF);
  f.Mixer(0x0E, 0x22);
  // The previous Mixer call left index 0Eh selected, so 22h must be chosen again before the data
  // port is read.
  f.card.Out(kBase + 0x04, 0x22);
  EXPECT_EQ(f.card.In(kBase + 0x05), 0xFF);
  // Writing to register 0 resets the mixer, whatever was set before.
  f.Mixer(0x00, 0x00);
  EXPECT_EQ(f.card.mixerRegister(0x22), 0x99);
  EXPECT_EQ(f.card.mixerRegister(0x0E), 0x00);
  EXPECT_FALSE(f.card.stereo());
}

TEST(SoundBlaster, OutputGlidesToSilenceWhenABlockEndsLoud) {
  CardFixture f;
  std::vector<std::uint8_t> loud(50, 0xFF); // ends at full level
  loud[0] = 0x80;
  f.Play(loud, 156);
  const auto frames = f.Frames(50 + 200);
  float largestStep = 0.0f;
  // The first step measured is from frame 49, the last sample, to the first frame after the block.
  for (std::size_t i = 50; i < frames.size(); ++i) {
    largestStep = std::max(largestStep, std::abs(frames[i].left - frames[i - 1].left));
  }
  // A bare end would drop by the full level (about 1.0) in one frame.
  EXPECT_LT(largestStep, 0.1f);
  EXPECT_NEAR(frames.back().left, 0.0f, 0.01f) << "silent 20 ms after the end";
  EXPECT_NEAR(frames[49].left, Level(0xFF), 1e-6) << "the last sample still plays in full";
}

TEST(SoundBlaster, WaitsWhenTheChannelHasNoData) {
  CardFixture f;
  f.Play({0x80, 0xFF, 0xFF});
  f.dma.Out(0x0A, 0x05); // mask the channel mid-block
  f.Frames(4);
  EXPECT_TRUE(f.card.playing()) << "the DSP waits for its request to be served";
  EXPECT_EQ(f.card.bytesRemaining(), 3u);
  // Unmasking lets the transfer resume where it stood: three frames use up the bytes and the
  // fourth ends the block.
  f.dma.Out(0x0A, 0x01);
  f.Frames(4);
  EXPECT_FALSE(f.card.playing());
}

// The expected values list DMA before IRQ, while the strings mostly name the IRQ first.
struct LocationCase {
  const char* blaster;
  std::uint16_t basePort;
  int dmaChannel;
  int irq;
};

TEST(SoundBlasterLocation, ComesFromTheBlasterEntriesWithTheUsualCardForTheRest) {
  const LocationCase cases[] = {
      {"A220 I5 D1 H5 P330 T6", 0x220, 1, 5},
      {"A240 I7 D3", 0x240, 3, 7},
      {"a260 d0 i2", 0x260, 0, 2},
      {"", 0x220, 1, 5},
      {"A22Z D1", 0x220, 1, 5},   // not a hex number
      {"A0 D5", 0x220, 1, 5},     // below 100h; channel of the 16-bit controller
      {"A220 D1 5", 0x220, 1, 5}, // a loose number names nothing
      {"T6 D2", 0x220, 2, 5},
      {"A280 I10", 0x280, 1, 5}, // the slave controller's lines are not wired
  };
  // Entries are judged one by one, and a rejected one costs only its own field: A280 I10 keeps
  // port 280h but falls back to IRQ 5.
  for (const LocationCase& c : cases) {
    const auto location = SoundBlasterLocation::FromBlaster(std::string_view(c.blaster));
    EXPECT_EQ(location.basePort, c.basePort) << c.blaster;
    EXPECT_EQ(location.dmaChannel, c.dmaChannel) << c.blaster;
    EXPECT_EQ(location.irq, c.irq) << c.blaster;
  }
  // An absent variable gives the usual port too.
  EXPECT_EQ(SoundBlasterLocation::FromBlaster(std::nullopt).basePort, 0x220);
}

} // namespace
} // namespace gh
