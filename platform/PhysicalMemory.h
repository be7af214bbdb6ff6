// The emulated PC's first megabyte: RAM in pages, device windows, and the DMA buffer area.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/MappedMemory.h"

namespace gh {

// A block of emulated physical memory, by its 24-bit physical address.
struct MemoryBlock {
  std::uint32_t address = 0;
  std::size_t size = 0;
};

// The emulated PC's first megabyte of memory, as the program and the DMA devices see it: RAM,
// with the windows of device memory mapped over it (the VGA's at A0000h). RAM is kept in
// 64 KiB pages that come into being when first written, each cleared 4 KiB at a time as its
// bytes are first used, so only what is used takes host memory. Untouched memory reads 0;
// addresses above the megabyte read FFh.
//
// DMA buffers come from a buffer area of two slots used in turn: a block handed out stays
// in place and unchanged through the next request, so a device still reading the previous
// block is not disturbed while the new one is filled. A block never crosses a 64 KiB page,
// because the DMA controller counts addresses in 16 bits under a fixed page register.
class PhysicalMemory {
public:
  static constexpr std::uint32_t kSize = 0x100000;
  static constexpr std::uint32_t kPageSize = 0x10000;
  static constexpr std::uint32_t kDefaultBufferArea = 0x20000;
  // Each slot spans two pages, so any block up to a page fits after its start.
  static constexpr std::uint32_t kSlotSize = 2 * kPageSize;

  explicit PhysicalMemory(std::uint32_t bufferArea = kDefaultBufferArea);
  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;

  // Shows the device's memory at base to base + size - 1, in place of the RAM there.
  void Map(std::uint32_t base, std::uint32_t size, MappedMemory& device);

  std::uint8_t Read(std::uint32_t address) const;
  void Write(std::uint32_t address, std::uint8_t value);

  // A block of size bytes inside one 64 KiB page, placed at the start of the next slot,
  // or at the first page boundary after it when the block would cross one. Nothing when
  // the block is larger than a page.
  std::optional<MemoryBlock> AllocateDmaBlock(std::size_t size);
  // Moves the buffer area (where the program's free memory starts); the area must leave
  // room for both slots below the megabyte.
  void SetBufferArea(std::uint32_t address);

  // The bytes of a block that AllocateDmaBlock handed out, to fill or read in place.
  std::span<std::uint8_t> Bytes(const MemoryBlock& block);

  // Pages that have come into being (64 KiB each).
  std::size_t pagesInUse() const;

private:
  struct Window {
    std::uint32_t base;
    std::uint32_t size;
    MappedMemory* device;
  };
  static constexpr std::uint32_t kClearedSize = 0x1000;
  struct Page {
    // Left as the host hands it out (memory it need not make resident) until cleared.
    std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kPageSize]};
    // The 4 KiB stretches cleared so far; the others hold nothing and read 0.
    std::bitset<kPageSize / kClearedSize> cleared;
  };
  const Window* WindowAt(std::uint32_t address) const;
  // The page holding an address, with `size` bytes from the address cleared if they were not.
  Page& PageAt(std::uint32_t address, std::size_t size);

  std::vector<Window> windows_;
  std::array<std::unique_ptr<Page>, kSize / kPageSize> pages_;
  std::uint32_t bufferArea_;
  int nextSlot_ = 0;
};

} // namespace gh
