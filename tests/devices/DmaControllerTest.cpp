// The DMA controllers: transfers to terminal count, the flip-flop, masks, auto-init, words.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/DmaController.h"
#include "platform/PhysicalMemory.h"

namespace gh {
namespace {

// Programs the DMA controllers through their I/O ports and checks what a device on a channel's
// line receives or stores, along with the programmed state and the status registers. A test sets
// up a channel, with Program or with port writes of its own, then calls Request on the line with a
// buffer that plays the device; the return value is the number of bytes moved. Fill puts known
// bytes in the memory the controller is built on, which is why memory is declared before dma.
struct DmaFixture {
  PhysicalMemory memory;
  DmaController dma{memory};

  // Programs an 8-bit channel as a driver does, through the ports.
  void Program(int channel, std::uint8_t mode, std::uint32_t address, std::uint16_t countValue) {
    // The page registers' ports follow no regular order, so they are looked up by channel. The
    // table and the 2 * ch port formula hold only for channels 0 to 3.
    static constexpr std::array<std::uint8_t, 4> kPage = {0x87, 0x83, 0x81, 0x82};
    const auto ch = static_cast<std::uint8_t>(channel);
    // The channel stays masked while half programmed, and port 0Ch sets the flip-flop to the low
    // byte, because address and count each take two writes to one port. For 12345h on channel 1,
    // port 02h gets 45h then 23h and page port 83h gets 01h.
    dma.Out(0x0A, static_cast<std::uint8_t>(0x04 | ch));
    dma.Out(0x0C, 0x00);
    dma.Out(0x0B, static_cast<std::uint8_t>(mode | ch));
    dma.Out(static_cast<std::uint16_t>(2 * ch), address & 0xFF);
    dma.Out(static_cast<std::uint16_t>(2 * ch), address >> 8 & 0xFF);
    dma.Out(kPage[ch], address >> 16 & 0xFF);
    // The count register holds one less than the number of transfers.
    dma.Out(static_cast<std::uint16_t>(2 * ch + 1), countValue & 0xFF);
    dma.Out(static_cast<std::uint16_t>(2 * ch + 1), countValue >> 8);
    dma.Out(0x0A, ch);
  }

  void Fill(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      memory.Write(address + static_cast<std::uint32_t>(i), bytes[i]);
    }
  }
};

TEST(DmaController, ReadTransferDeliversTheBlockAndStopsAtTerminalCount) {
  DmaFixture f;
  f.Fill(0x12345, {10, 20, 30, 40, 50});
  f.Program(1, 0x48, 0x12345, 4); // five bytes

  const DmaChannelState programmed = f.dma.State(1);
  EXPECT_EQ(programmed.nextAddress, 0x12345u);
  EXPECT_EQ(programmed.currentCount, 4);
  EXPECT_FALSE(programmed.masked);

  std::array<std::uint8_t, 3> first{};
  EXPECT_EQ(f.dma.Line(1).Request(first), 3u);
  EXPECT_EQ(first, (std::array<std::uint8_t, 3>{10, 20, 30}));
  EXPECT_EQ(f.dma.In(0x08) & 0x0F, 0) << "no terminal count before the last byte";

  // There is room for eight bytes but only two of the five are left. Serving the last one carries
  // the count from 0 to FFFFh.
  std::array<std::uint8_t, 8> rest{};
  EXPECT_EQ(f.dma.Line(1).Request(rest), 2u) << "the channel ends with its count";
  EXPECT_EQ(rest[0], 40);
  EXPECT_EQ(rest[1], 50);
  EXPECT_TRUE(f.dma.State(1).masked) << "no auto-initialisation: the channel masks itself";
  EXPECT_EQ(f.dma.State(1).currentCount, 0xFFFF);

  EXPECT_EQ(f.dma.In(0x08) & 0x0F, 0x02) << "terminal count of channel 1";
  EXPECT_EQ(f.dma.In(0x08) & 0x0F, 0x00) << "cleared by the read";
  EXPECT_EQ(f.dma.Line(1).Request(rest), 0u);
}

TEST(DmaController, AddressAndCountReadBackThroughTheFlipFlop) {
  DmaFixture f;
  f.Program(2, 0x48, 0x0ABCD, 0x1387);
  std::array<std::uint8_t, 2> two{};
  ASSERT_EQ(f.dma.Line(2).Request(two), 2u);

  f.dma.Out(0x0C, 0x00);
  // The low byte comes first after the clear, and separate declarators keep the reads in that
  // order. The two bytes served have moved the address up by two and the count down by two.
  const int addressLow = f.dma.In(0x04), addressHigh = f.dma.In(0x04);
  const int countLow = f.dma.In(0x05), countHigh = f.dma.In(0x05);
  EXPECT_EQ(addressHigh << 8 | addressLow, 0xABCF);
  EXPECT_EQ(countHigh << 8 | countLow, 0x1385);
  EXPECT_EQ(f.dma.In(0x81), 0x00);

  // A stray access leaves the flip-flop on the high byte; the clear port resets it.
  f.dma.In(0x04);
  // Without this clear, 11h would land in the high byte and 22h in the low one, giving 1122h.
  f.dma.Out(0x0C, 0x00);
  f.dma.Out(0x04, 0x11);
  f.dma.Out(0x04, 0x22);
  EXPECT_EQ(f.dma.State(2).nextAddress, 0x2211u);
}

TEST(DmaController, MaskedOrDisabledChannelsServeNothing) {
  DmaFixture f;
  // Ten bytes are programmed and only four are taken, so the zero results below cannot come from
  // an exhausted count.
  f.Program(3, 0x48, 0x1000, 9);
  std::array<std::uint8_t, 4> bytes{};

  f.dma.Out(0x0A, 0x07); // mask channel 3
  EXPECT_EQ(f.dma.Line(3).Request(bytes), 0u);
  f.dma.Out(0x0E, 0x00); // clear all masks
  EXPECT_EQ(f.dma.Line(3).Request(bytes), 4u);
  f.dma.Out(0x08, 0x04); // command: controller disabled
  EXPECT_EQ(f.dma.Line(3).Request(bytes), 0u);
  f.dma.Out(0x0D, 0x00); // master clear: enabled again, every channel masked
  // Command 0 leaves the controller enabled, so the refusal that follows comes from the masks
  // alone.
  f.dma.Out(0x08, 0x00);
  EXPECT_EQ(f.dma.Line(3).Request(bytes), 0u);
  EXPECT_EQ(f.dma.In(0x0F) & 0x0F, 0x0F);
}

TEST(DmaController, AutoInitialisationDecrementAndWriteTransfers) {
  DmaFixture f;
  f.Fill(0x3000, {1, 2, 3});
  f.Program(0, 0x58, 0x3000, 2); // read, auto-initialised
  // Seven bytes from a three-byte block take two full rounds and one byte of a third.
  std::array<std::uint8_t, 7> looped{};
  EXPECT_EQ(f.dma.Line(0).Request(looped), 7u);
  EXPECT_EQ(looped, (std::array<std::uint8_t, 7>{1, 2, 3, 1, 2, 3, 1}));
  EXPECT_FALSE(f.dma.State(0).masked);
  EXPECT_EQ(f.dma.In(0x08) & 0x01, 0x01);

  f.Program(1, 0x68, 0x3002, 2); // read, address decrement
  std::array<std::uint8_t, 3> backwards{};
  EXPECT_EQ(f.dma.Line(1).Request(backwards), 3u);
  EXPECT_EQ(backwards, (std::array<std::uint8_t, 3>{3, 2, 1}));

  f.Program(2, 0x44, 0x4000, 1); // write: device to memory
  // Here the buffer is the source: the device supplies the bytes and the controller stores them.
  std::array<std::uint8_t, 2> recorded{0xAB, 0xCD};
  EXPECT_EQ(f.dma.Line(2).Request(recorded), 2u);
  EXPECT_EQ(f.memory.Read(0x4000), 0xAB);
  EXPECT_EQ(f.memory.Read(0x4001), 0xCD);
}

TEST(DmaController, SixteenBitChannelsCountWords) {
  DmaFixture f;
  f.Fill(0x30010, {5, 6, 7, 8, 9, 10});
  // Channel 5: word address 8008h in page 3 (its lowest bit unused) is byte 30010h.
  f.dma.Out(0xD4, 0x05);
  f.dma.Out(0xD8, 0x00);
  f.dma.Out(0xD6, 0x49);
  // 8008h doubled is 10010h, and page 3 without its lowest bit adds 20000h.
  f.dma.Out(0xC4, 0x08);
  f.dma.Out(0xC4, 0x80);
  f.dma.Out(0x8B, 0x03);
  f.dma.Out(0xC6, 0x01); // two words
  f.dma.Out(0xC6, 0x00);
  f.dma.Out(0xD4, 0x01);
  EXPECT_EQ(f.dma.State(5).nextAddress, 0x30010u);

  std::array<std::uint8_t, 6> bytes{};
  // Request counts bytes even on a word channel, so two words fill four of the six.
  EXPECT_EQ(f.dma.Line(5).Request(bytes), 4u);
  EXPECT_EQ(bytes[0], 5);
  EXPECT_EQ(bytes[3], 8);
  EXPECT_EQ(f.dma.In(0xD0) & 0x0F, 0x02) << "terminal count of the second controller's channel 1";
}

} // namespace
} // namespace gh
