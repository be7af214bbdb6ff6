// The emulated memory: DMA blocks in turn and within a page, untouched memory, the VGA window.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/PhysicalMemory.h"
#include "platform/Vga.h"

namespace gh {
namespace {

bool InOnePage(const MemoryBlock& block) {
  return block.size == 0 || block.address / PhysicalMemory::kPageSize ==
                                (block.address + block.size - 1) / PhysicalMemory::kPageSize;
}

TEST(PhysicalMemory, DmaBlocksAlternateAndStayUnchangedThroughTheNextRequest) {
  PhysicalMemory memory;
  const auto first = memory.AllocateDmaBlock(1000);
  ASSERT_TRUE(first);
  for (auto& byte : memory.Bytes(*first)) {
    byte = 0x5A;
  }
  const auto second = memory.AllocateDmaBlock(32767);
  ASSERT_TRUE(second);
  for (auto& byte : memory.Bytes(*second)) {
    byte = 0xA5;
  }
  EXPECT_EQ(memory.Read(first->address), 0x5A);
  EXPECT_EQ(memory.Read(first->address + 999), 0x5A);
  EXPECT_EQ(memory.Read(second->address + 32766), 0xA5);
  EXPECT_TRUE(InOnePage(*first));
  EXPECT_TRUE(InOnePage(*second));

  const auto third = memory.AllocateDmaBlock(10);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->address, first->address) << "two slots, used in turn";
  EXPECT_FALSE(memory.AllocateDmaBlock(PhysicalMemory::kPageSize + 1));
  EXPECT_LE(memory.pagesInUse(), 2u) << "only the pages written come into being";
}

TEST(PhysicalMemory, ABlockThatWouldCrossAPageStartsAtTheNextOne) {
  PhysicalMemory memory(0x12345);
  const auto fits = memory.AllocateDmaBlock(5000);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->address, 0x12345u);
  const auto other = memory.AllocateDmaBlock(5000);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->address, 0x32345u);

  const auto large = memory.AllocateDmaBlock(0xE000); // 12345h + E000h crosses 20000h
  ASSERT_TRUE(large);
  EXPECT_EQ(large->address, 0x20000u);
  EXPECT_TRUE(InOnePage(*large));
  EXPECT_GE(large->address + large->size, 0x2E000u);
  EXPECT_LE(large->address + large->size, other->address) << "clear of the other slot";
}

TEST(PhysicalMemory, UntouchedAndMissingMemory) {
  PhysicalMemory memory;
  EXPECT_EQ(memory.Read(0x54321), 0x00);
  EXPECT_EQ(memory.Read(0x100000), 0xFF);
  memory.Write(0x100000, 0x12); // beyond the megabyte: goes nowhere
  EXPECT_EQ(memory.pagesInUse(), 0u);
  memory.Write(0xFFFFF, 0x34);
  EXPECT_EQ(memory.Read(0xFFFFF), 0x34);
  EXPECT_EQ(memory.pagesInUse(), 1u);
  // The rest of the page reads 0, beside the byte written and far from it.
  for (std::uint32_t address : {0xFFFFEu, 0xFF000u, 0xF0000u, 0xFEFFFu}) {
    EXPECT_EQ(memory.Read(address), 0x00) << std::hex << address;
  }
}

// A block's bytes are 0 wherever nothing was written, and keep what was, across the
// stretches of its page used before and not.
TEST(PhysicalMemory, ABlocksBytesAreWhatWasWrittenAndZeroElsewhere) {
  PhysicalMemory memory;
  memory.Write(PhysicalMemory::kDefaultBufferArea + 5000, 0x77);
  const auto block = memory.AllocateDmaBlock(20000);
  ASSERT_TRUE(block);
  ASSERT_EQ(block->address, PhysicalMemory::kDefaultBufferArea);
  const std::span<std::uint8_t> bytes = memory.Bytes(*block);
  ASSERT_EQ(bytes.size(), 20000u);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_EQ(bytes[i], i == 5000 ? 0x77 : 0x00) << i;
  }
  bytes[19999] = 0x12;
  EXPECT_EQ(memory.Read(block->address + 19999), 0x12);
  EXPECT_EQ(memory.Read(block->address + 20000), 0x00);
  EXPECT_EQ(memory.pagesInUse(), 1u);
}

// The VGA window over RAM: what is written at A0000h onwards is the mode 13h picture, and
// takes no RAM; the rest of the window and other modes keep nothing.
TEST(PhysicalMemory, TheVgaWindowIsTheLinearFrameBuffer) {
  Vga vga;
  vga.SetMode(VideoMode::Graphics320x200);
  PhysicalMemory memory;
  memory.Map(Vga::kWindowBase, Vga::kWindowSize, vga);
  vga.TakeChanged();

  memory.Write(0xA0000 + 320 * 2 + 3, 7);
  memory.Write(0xA0000 + Vga::kLinearSize - 1, 9); // the bottom right pixel
  memory.Write(0xA0000 + Vga::kLinearSize, 5);     // past the frame buffer, in the window
  memory.Write(0x9FFFF, 4);                        // RAM just below the window
  EXPECT_EQ(vga.Pixel(3, 2), 7);
  EXPECT_EQ(vga.Pixel(319, 199), 9);
  EXPECT_TRUE(vga.TakeChanged());
  EXPECT_EQ(memory.Read(0xA0000 + 320 * 2 + 3), 7);
  EXPECT_EQ(memory.Read(0xA0000 + Vga::kLinearSize), 0);
  EXPECT_EQ(memory.Read(0x9FFFF), 4);
  EXPECT_EQ(memory.pagesInUse(), 1u) << "only the page below the window";

  vga.SetMode(VideoMode::Graphics640x480);
  memory.Write(0xA0000, 3);
  EXPECT_EQ(memory.Read(0xA0000), 0) << "no linear buffer outside mode 13h";
  EXPECT_EQ(memory.pagesInUse(), 1u);
}

} // namespace
} // namespace gh
