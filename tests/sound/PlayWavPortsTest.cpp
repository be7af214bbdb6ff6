// PlayWav at the ports: the time constant, block length, the order it programs, its errors.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SoundPlayerFixture.h"
#include "platform/DmaController.h"
#include "platform/DmaRegisters.h"
#include "platform/PortBus.h"
#include "platform/SoundBlaster.h"
#include "runtime/RuntimeError.h"
#include "sound/SoundPlayer.h"

namespace gh {
namespace {

using namespace test;
using Trace = std::vector<std::string>;

// Builds an expected trace line in the text form TakeTrace gives back, so a test can check a whole
// play, order included, with one vector comparison. Out(0x22C, 0xD1) is "out 022C D1": eleven
// characters and a terminator, which fits the sixteen-byte buffer.
std::string Out(unsigned port, unsigned value) {
  char line[16];
  std::snprintf(line, sizeof line, "out %04X %02X", port, value);
  return line;
}
std::string In(unsigned port, unsigned value) {
  char line[16];
  std::snprintf(line, sizeof line, "in %04X %02X", port, value);
  return line;
}

// The writes among a trace, "PPPP VV" each, leaving out the reads.
Trace Writes(const Trace& trace) {
  Trace writes;
  for (const std::string& line : trace) {
    // A search limited to position 0 is a prefix test; dropping four characters then turns "out
    // 022C D1" into "022C D1".
    if (line.rfind("out ", 0) == 0) {
      writes.push_back(line.substr(4));
    }
  }
  return writes;
}

// The sample count is the number of data bytes whatever the channels, so a stereo file of 1000
// still gives a 1000-byte block.
void WriteSound(const std::string& name, std::int16_t channels, std::int32_t rate,
                std::size_t samples) {
  WaveSpec spec{.channels = channels, .sampleRate = rate, .samples = {}};
  spec.samples = ToneSamples(samples, rate, 440.0, 0.5);
  WriteFile(name, WaveBytes(spec));
}

// What a call left behind: the error it raised, or none.
std::optional<ErrorCode> PlayAndCatch(SoundPlayerFixture& f, const std::string& name) {
  try {
    f.Play(name);
  } catch (const RuntimeError& error) {
    // A RuntimeError must also name segment 2000h as its place; an exception of another type
    // passes through and fails the test.
    EXPECT_EQ(error.place().segment, 0x2000) << error.what();
    return static_cast<ErrorCode>(error.code());
  }
  return std::nullopt;
}

// The values follow 256 - 1,000,000 / (channels x rate), rounded at the end. Rate 8000 gives 256 -
// 125 = 131, and 31 gives -32,002, still inside 16 bits. A negative product is not refused:
// -10,000 gives 256 + 100 = 356.
TEST(TimeConstant, RoundsHalvesToEvenAndSendsTheLowByte) {
  const struct {
    std::int16_t channels;
    std::int32_t rate;
    std::int16_t expected;
  } cases[] = {
      {1, 11025, 165}, // 165.30
      {1, 22050, 211}, // 210.65
      {1, 22000, 211}, // 210.55
      {2, 11025, 211}, // the product counts
      {1, 16000, 194}, // 193.5 to even
      {1, 8000, 131},  {1, 3000, -77}, {1, 31, -32002}, {-1, 10000, 356},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeConstant(c.channels, c.rate), c.expected) << c.channels << " x " << c.rate;
  }
  // -77 is FFB3h in 16 bits, and only B3h goes to the card.
  EXPECT_EQ(static_cast<std::uint8_t>(TimeConstant(1, 3000)), 0xB3);
}

// Rate 30 is just past the limit: 256 - 33,333.33 is about -33,077, below -32,768, while 31 still
// fits. A product of -1 leaves at the other end, with 1,000,256.
TEST(TimeConstant, FailsOnAZeroProductAndOnOverflow) {
  const struct {
    std::int16_t channels;
    std::int32_t rate;
    ErrorCode error;
  } cases[] = {
      {0, 0, ErrorCode::DivisionByZero},     {1, 0, ErrorCode::DivisionByZero},
      {0, 44100, ErrorCode::DivisionByZero}, {1, 30, ErrorCode::Overflow},
      {1, 1, ErrorCode::Overflow},           {-1, 1, ErrorCode::Overflow},
      {2, 0x7FFFFFFF, ErrorCode::Overflow}, // the product leaves 32 bits
  };
  for (const auto& c : cases) {
    try {
      TimeConstant(c.channels, c.rate);
      ADD_FAILURE() << c.channels << " x " << c.rate << " did not fail";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error, c.error) << c.channels << " x " << c.rate;
    }
  }
}

// The count is compared with the full 32-bit length, and only the chosen value is cut to 16 bits.
// With 18000h, 100 is below 98,304 and wins; cut first, the length would be -32,768 and win
// instead. FFFF0005h is negative, so the count is not below it and its low half, 5, comes back.
TEST(BlockLength, IsTheCountOrTheDataLengthInSixteenBits) {
  EXPECT_EQ(BlockLength(5000, 6000), 5000);
  EXPECT_EQ(BlockLength(6000, 5000), 5000);
  EXPECT_EQ(BlockLength(-25536, 39956), -25536) << "a negative count is below any length";
  EXPECT_EQ(BlockLength(4464, 70000 - 44), 4464);
  EXPECT_EQ(BlockLength(100, static_cast<std::int32_t>(0xFFFF0005)), 5)
      << "a length the count is not below, in its low 16 bits";
  EXPECT_EQ(BlockLength(100, 0x18000), 100);
  EXPECT_EQ(BlockLength(0, 0), 0);
}

// The 5044-byte file holds 5000 bytes of data, so the block is 5000, and both the DMA controller
// and the card take its length less one, 1387h, low byte first. The channel stays masked while its
// address and count change, the flip-flop is cleared so the next byte counts as a low one, and the
// card gets its transfer command only once the channel is ready.
TEST(PlayWav, ProgramsChannelOneTheCardAndTheInterruptControllerInOrder) {
  SoundPlayerFixture f;
  f.machine.memory().SetBufferArea(0x12345);
  WriteSound("Sound.Snd", 1, 11025, 5000);
  f.Play("Sound.Snd");

  // Each write to 22Ch follows a status read whose clear top bit (7Fh) says the card can take a
  // byte; the mixer ports 224h and 225h are written without that wait. Reading 22Eh acknowledges
  // the card's interrupt before port 20h ends it at the controller.
  const Trace expected = {
      In(0x22C, 0x7F),  Out(0x22C, 0xD1),                  // speaker on
      Out(0x0A, 0x05),  Out(0x0C, 0x00),  Out(0x0B, 0x49), // mask, flip-flop, mode
      Out(0x02, 0x45),  Out(0x02, 0x23),  Out(0x83, 0x01), // address 12345h
      Out(0x03, 0x87),  Out(0x03, 0x13),                   // count 1387h
      Out(0x0A, 0x01),                                     // unmask
      In(0x22C, 0x7F),  Out(0x22C, 0x40), In(0x22C, 0x7F),  Out(0x22C, 0xA5), Out(0x224, 0x00),
      Out(0x225, 0x00), Out(0x224, 0x22), Out(0x225, 0xFF), In(0x22C, 0x7F),  Out(0x22C, 0x14),
      In(0x22C, 0x7F),  Out(0x22C, 0x87), In(0x22C, 0x7F),  Out(0x22C, 0x13), In(0x08, 0x00),
      In(0x22E, 0x7F),  Out(0x20, 0x20),
  };
  EXPECT_EQ(f.TakeTrace(), expected);

  // The devices took it as meant.
  const DmaChannelState dma = f.machine.dma().State(1);
  // The address and count still hold their starting values, so no byte has been transferred yet.
  EXPECT_EQ(dma.nextAddress, 0x12345u);
  EXPECT_EQ(dma.currentCount, 0x1387);
  EXPECT_FALSE(dma.masked);
  EXPECT_TRUE(f.machine.soundCard().playing());
  EXPECT_EQ(f.machine.soundCard().bytesRemaining(), 5000u);
  EXPECT_EQ(f.machine.soundCard().timeConstant(), 0xA5);
  EXPECT_FALSE(f.channels.InUse(1));

  // The samples are in place at that address, past the header.
  const auto file = test::ReadFile("Sound.Snd");
  for (std::uint32_t i : {0u, 1u, 2500u, 4999u}) {
    EXPECT_EQ(f.machine.memory().Read(0x12345 + i), file[44 + i]) << i;
  }
}

// Each block is 1000 bytes, hence the length bytes E7 03 (999). Rates 22,000 and 22,050 share the
// constant D3h but use different commands, 14h against 48h with 91h, so the choice cannot rest on
// the constant. Stereo at 11,025, whose product is 22,050, takes the second form too.
TEST(PlayWav, TheRateDecidesTheTimeConstantTheTransferAndTheMixer) {
  const struct {
    std::int16_t channels;
    std::int32_t rate;
    Trace commands; // DSP and mixer writes after the DMA programming
  } cases[] = {
      {1,
       11025,
       {"022C 40", "022C A5", "0224 00", "0225 00", "0224 22", "0225 FF", "022C 14", "022C E7",
        "022C 03"}},
      {1,
       22050,
       {"022C 40", "022C D3", "0224 00", "0225 00", "0224 22", "0225 FF", "022C 48", "022C E7",
        "022C 03", "022C 91"}},
      {1,
       22000,
       {"022C 40", "022C D3", "0224 00", "0225 00", "0224 22", "0225 FF", "022C 14", "022C E7",
        "022C 03"}},
      {2,
       11025,
       {"022C 40", "022C D3", "0224 00", "0225 00", "0224 22", "0225 FF", "0224 0E", "0225 22",
        "022C 48", "022C E7", "022C 03", "022C 91"}},
      {1,
       16000,
       {"022C 40", "022C C2", "0224 00", "0225 00", "0224 22", "0225 FF", "022C 14", "022C E7",
        "022C 03"}},
      {1,
       8000,
       {"022C 40", "022C 83", "0224 00", "0225 00", "0224 22", "0225 FF", "022C 14", "022C E7",
        "022C 03"}},
      {1,
       3000,
       {"022C 40", "022C B3", "0224 00", "0225 00", "0224 22", "0225 FF", "022C 14", "022C E7",
        "022C 03"}},
  };
  for (const auto& c : cases) {
    SoundPlayerFixture f;
    WriteSound("Sound.Snd", c.channels, c.rate, 1000);
    f.Play("Sound.Snd");
    const Trace writes = Writes(f.TakeTrace());
    // One speaker write, nine DMA writes, the commands, and one end of interrupt. This has to stop
    // the test on a mismatch, because a shorter list would put the iterators below outside the
    // vector.
    ASSERT_EQ(writes.size(), 1 + 9 + c.commands.size() + 1);
    const Trace commands(writes.begin() + 10, writes.end() - 1);
    EXPECT_EQ(commands, c.commands) << c.channels << " x " << c.rate;
    EXPECT_EQ(f.machine.soundCard().stereo(), c.channels == 2);
  }
}

TEST(PlayWav, OtherChannelsUseTheirRowOfTheTable) {
  SoundPlayerFixture f("A240 I7 D3");
  WriteSound("Sound.Snd", 1, 11025, 300);
  f.Play("Sound.Snd");
  const Trace writes = Writes(f.TakeTrace());
  // Channel 3 shows in the low bits: mask 07h is 4 + 3, mode 4Bh is 48h + 3, unmask is 03h. The
  // count is 300 - 1 = 299, or 012Bh.
  const Trace dma(writes.begin() + 1, writes.begin() + 10);
  EXPECT_EQ(dma, (Trace{"000A 07", "000C 00", "000B 4B", "0006 00", "0006 00", "0082 02", "0007 2B",
                        "0007 01", "000A 03"}));
  EXPECT_EQ(writes.front(), "024C D1");
  EXPECT_TRUE(f.machine.soundCard().playing());

  // These channels are looked up directly because a play does not reach them: the next test has D5
  // among the unusable settings.
  EXPECT_EQ(gh::dma::PortsOf(5).pagePort, 0x8B);
  EXPECT_EQ(gh::dma::PortsOf(7).countPort, 0xCE);
  EXPECT_EQ(gh::dma::PortsOf(4).statusPort, 0xD0);
}

TEST(PlayWav, UnusableSettingsTouchNoPortButKeepEveryFileStepAndError) {
  // No settings at all, a refused port, and two channels the player will not use. The errors below
  // come from the file and the arithmetic, so they appear without a usable card.
  for (const char* blaster : {"", "ACB D1", "A220 D9", "A220 D5"}) {
    SoundPlayerFixture f(blaster);
    WriteSound("Sound.Snd", 1, 11025, 300);
    EXPECT_EQ(PlayAndCatch(f, "Sound.Snd"), std::nullopt) << blaster;
    EXPECT_FALSE(f.channels.InUse(1)) << blaster;
    EXPECT_EQ(PlayAndCatch(f, "Missing.Snd"), ErrorCode::DivisionByZero) << blaster;

    test::WriteFile("Long.Snd", WaveBytes(WaveSpec{.samples = std::vector<std::uint8_t>(39956)}));
    // A division by zero can leave its file open, so the channels are freed before the next play.
    f.channels.CloseAll();
    EXPECT_EQ(PlayAndCatch(f, "Long.Snd"), ErrorCode::IllegalFunctionCall) << blaster;
    // The trace has not been taken earlier in this pass, so it covers all three plays.
    EXPECT_EQ(f.TakeTrace(), Trace{}) << blaster;
    EXPECT_FALSE(f.machine.soundCard().playing());
  }
}

// The count is 44 and the data length 0, so the block length is 0. The speaker is turned on before
// that matters, which is why its write remains.
TEST(PlayWav, AnEmptyBlockTurnsTheSpeakerOnAndStartsNothing) {
  SoundPlayerFixture f;
  WriteFile("Empty.Snd", WaveBytes(WaveSpec{.sampleRate = 11025, .samples = {}}));
  f.Play("Empty.Snd");
  EXPECT_EQ(f.TakeTrace(), (Trace{In(0x22C, 0x7F), Out(0x22C, 0xD1)}));
  EXPECT_TRUE(f.machine.soundCard().speakerOn());
  EXPECT_FALSE(f.machine.soundCard().playing());
  EXPECT_FALSE(f.channels.InUse(1));

  // The time constant is still computed, with its errors.
  WriteFile("NoRate.Snd", WaveBytes(WaveSpec{.sampleRate = 0, .samples = {}}));
  EXPECT_EQ(PlayAndCatch(f, "NoRate.Snd"), ErrorCode::DivisionByZero);
}

TEST(PlayWav, AMissingFileIsCreatedEmptyThenDividesByZeroAfterTheSpeakerOn) {
  SoundPlayerFixture f;
  std::string name = "Gone";
  std::int16_t count = -1;
  try {
    f.player.PlayWav(name, count);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& error) {
    // An empty file leaves the channels and rate at 0, so their product is the zero divisor.
    EXPECT_EQ(error, ErrorCode::DivisionByZero);
    EXPECT_EQ(error.message(), "Division by zero");
  }
  EXPECT_EQ(name, "Gone.wav");
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(std::filesystem::exists("Gone.wav"));
  EXPECT_EQ(std::filesystem::file_size("Gone.wav"), 0u);
  EXPECT_EQ(f.TakeTrace(), (Trace{In(0x22C, 0x7F), Out(0x22C, 0xD1)}));
  EXPECT_TRUE(f.channels.InUse(1)) << "left open by the failure after the second open";
}

// A length of 40,000 reads as -25,536 in 16 bits, which is below the data length of 39,956 and so
// becomes the block length.
TEST(PlayWav, ANegativeBlockFailsAfterTheSpeakerOnAndLeavesTheFileOpen) {
  SoundPlayerFixture f;
  WriteFile("Long.Snd", WaveBytes(WaveSpec{.samples = std::vector<std::uint8_t>(40000 - 44)}));
  std::string name = "Long.Snd";
  std::int16_t count = -1;
  try {
    f.player.PlayWav(name, count);
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.message(), "Illegal function call");
  }
  EXPECT_EQ(count, -25536);
  EXPECT_EQ(f.TakeTrace(), (Trace{In(0x22C, 0x7F), Out(0x22C, 0xD1)})) << "no DMA write";
  EXPECT_TRUE(f.channels.InUse(1));
}

TEST(PlayWav, AHeaderBeyondSixteenBitsIsABadRecordNumber) {
  SoundPlayerFixture f;
  // A format chunk of 32,783 bytes puts the samples at 32,811: not a positive position.
  WriteFile("Huge.Snd", WaveBytes(WaveSpec{.fmtLength = 16 + 32767,
                                           .samples = std::vector<std::uint8_t>(100, 0x80)}));
  // 12 + 8 + 32,783 + 8 = 32,811, which wraps to -32,725. The 32,911-byte file has a negative
  // 16-bit count as well, so this error shows that the position is used before the block length.
  EXPECT_EQ(PlayAndCatch(f, "Huge.Snd"), ErrorCode::BadRecordNumber);
  EXPECT_EQ(f.TakeTrace(), (Trace{In(0x22C, 0x7F), Out(0x22C, 0xD1)}));
  EXPECT_TRUE(f.channels.InUse(1));
}

// The constant is worked out only after the transfer is prepared, so the channel is left unmasked
// although the card has had no transfer command.
TEST(PlayWav, ATimeConstantOverflowStopsAfterTheDmaProgramming) {
  SoundPlayerFixture f;
  WriteSound("Slow.Snd", 1, 30, 100);
  EXPECT_EQ(PlayAndCatch(f, "Slow.Snd"), ErrorCode::Overflow);
  const Trace writes = Writes(f.TakeTrace());
  ASSERT_EQ(writes.size(), 10u) << "speaker on and the nine DMA writes, no DSP command";
  EXPECT_EQ(writes.back(), "000A 01");
  EXPECT_TRUE(f.channels.InUse(1));
}

TEST(PlayWav, ADataChunkLongerThanTheFileIsPaddedWithZeros) {
  SoundPlayerFixture f;
  // The file is 44 + 100 = 144 bytes, below the claimed 30,000, so 144 is the block. Reading
  // starts past the header, so 100 bytes come from the file and the last 44 are zeros.
  WaveSpec spec{.dataLength = 30000, .samples = std::vector<std::uint8_t>(100, 0x99)};
  WriteFile("Short.Snd", WaveBytes(spec));
  f.machine.memory().SetBufferArea(0x40000);
  f.Play("Short.Snd");
  EXPECT_EQ(f.machine.soundCard().bytesRemaining(), 144u) << "the block is the file's length";
  EXPECT_EQ(f.machine.memory().Read(0x40000 + 99), 0x99);
  EXPECT_EQ(f.machine.memory().Read(0x40000 + 100), 0x00);
  EXPECT_EQ(f.machine.memory().Read(0x40000 + 143), 0x00);
}

// 70,000 - 65,536 = 4464 is positive again, so this length raises no error where 40,000 does.
TEST(PlayWav, A70000ByteFilePlaysOnlyItsFirst4464Bytes) {
  SoundPlayerFixture f;
  WriteFile("Long.Snd",
            WaveBytes(WaveSpec{.samples = std::vector<std::uint8_t>(70000 - 44, 0x90)}));
  f.Play("Long.Snd");
  EXPECT_EQ(f.machine.soundCard().bytesRemaining(), 4464u);
  EXPECT_EQ(f.machine.dma().State(1).currentCount, 4463);
}

// A port where no card answers: always busy, counting what reaches it.
struct SilentPort : PortHandler {
  std::size_t reads = 0;
  std::vector<std::uint8_t> written;
  std::uint8_t In(std::uint16_t) override {
    ++reads;
    // The set top bit is what the player takes as not ready.
    return 0xFF;
  }
  void Out(std::uint16_t, std::uint8_t value) override { written.push_back(value); }
};

TEST(PlayWav, GivesUpWaitingWhenNoCardAnswers) {
  // The player reads base 22h from this value; the card itself stays at 220h.
  SoundPlayerFixture f("A22Z D1");
  SilentPort dsp;
  // 2Eh is base 22h plus 0Ch, the port for commands to the card.
  f.machine.ports().Map(0x2E, 0x2E, dsp);
  WriteSound("Sound.Snd", 1, 11025, 100);
  EXPECT_EQ(PlayAndCatch(f, "Sound.Snd"), std::nullopt);
  EXPECT_EQ(dsp.reads, 5u + 5u * SoundPlayer::kReadyPolls);
  // When the polls run out the byte is written anyway, so the play ends without an error. The last
  // two bytes are 100 - 1 = 99, or 0063h.
  EXPECT_EQ(dsp.written, (std::vector<std::uint8_t>{0xD1, 0x40, 0xA5, 0x14, 0x63, 0x00}));
  EXPECT_FALSE(f.channels.InUse(1));
}

} // namespace
} // namespace gh
