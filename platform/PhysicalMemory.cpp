// The emulated memory's implementation: pages made on first write, windows, DMA buffers.
// SPDX-License-Identifier: MIT
#include "platform/PhysicalMemory.h"

#include <algorithm>

namespace gh {

// Serves byte reads and writes of the first megabyte, turning each address first to a mapped
// device window and otherwise to a RAM page. Write and Bytes both go through PageAt, which makes
// and clears what they touch, while Read leaves pages as they are. AllocateDmaBlock only picks
// addresses; RAM is taken when the block is filled.
PhysicalMemory::PhysicalMemory(std::uint32_t bufferArea) {
  SetBufferArea(bufferArea);
}

void PhysicalMemory::SetBufferArea(std::uint32_t address) {
  // Both slots must fit below the megabyte, so a start above C0000h is pulled down to it.
  bufferArea_ = std::min(address, kSize - 2 * kSlotSize);
  nextSlot_ = 0;
}

void PhysicalMemory::Map(std::uint32_t base, std::uint32_t size, MappedMemory& device) {
  windows_.push_back(Window{base, size, &device});
}

const PhysicalMemory::Window* PhysicalMemory::WindowAt(std::uint32_t address) const {
  for (const Window& window : windows_) {
    // The unsigned difference tests both ends at once: with base A0000h, address 9FFFFh wraps to
    // FFFFFFFFh and fails. Where windows overlap, the one mapped first wins.
    if (address - window.base < window.size) {
      return &window;
    }
  }
  return nullptr;
}

std::uint8_t PhysicalMemory::Read(std::uint32_t address) const {
  if (address >= kSize) {
    return 0xFF;
  }
  if (const Window* window = WindowAt(address)) {
    return window->device->ReadMapped(address - window->base);
  }
  const auto& page = pages_[address / kPageSize];
  const std::uint32_t offset = address % kPageSize;
  // Uncleared bytes are uninitialised, so they must not be returned as they stand.
  return page && page->cleared[offset / kClearedSize] ? page->bytes[offset] : 0;
}

void PhysicalMemory::Write(std::uint32_t address, std::uint8_t value) {
  if (address >= kSize) {
    return;
  }
  if (const Window* window = WindowAt(address)) {
    window->device->WriteMapped(address - window->base, value);
    return;
  }
  PageAt(address, 1).bytes[address % kPageSize] = value;
}

PhysicalMemory::Page& PhysicalMemory::PageAt(std::uint32_t address, std::size_t size) {
  auto& page = pages_[address / kPageSize];
  if (!page) {
    page = std::make_unique<Page>();
  }
  const std::uint32_t offset = address % kPageSize;
  const std::size_t end = std::min<std::size_t>(offset + size, kPageSize);
  // Clears each stretch the range touches: offset FFFh with size 2 ends at 1001h, so stretches 0
  // and 1 are both cleared.
  for (std::size_t at = offset / kClearedSize; at * kClearedSize < end; ++at) {
    if (!page->cleared[at]) {
      std::fill_n(page->bytes.get() + at * kClearedSize, kClearedSize, std::uint8_t{0});
      page->cleared[at] = true;
    }
  }
  return *page;
}

std::optional<MemoryBlock> PhysicalMemory::AllocateDmaBlock(std::size_t size) {
  if (size > kPageSize) {
    return std::nullopt;
  }
  std::uint32_t start = bufferArea_ + static_cast<std::uint32_t>(nextSlot_) * kSlotSize;
  const std::uint32_t pageEnd = (start / kPageSize + 1) * kPageSize;
  // With the area at 28000h, a block of 9000h bytes would end at 31000h, past the page end, so it
  // moves to 30000h. The second slot starts at 48000h, clear of it.
  if (start + size > pageEnd) {
    start = pageEnd;
  }
  nextSlot_ = 1 - nextSlot_;
  return MemoryBlock{start, size};
}

// Reaches RAM directly, even under a device window. The span stops at the page's end, as pages are
// separate allocations.
std::span<std::uint8_t> PhysicalMemory::Bytes(const MemoryBlock& block) {
  if (block.size == 0 || block.address >= kSize) {
    return {};
  }
  Page& page = PageAt(block.address, block.size);
  const std::size_t offset = block.address % kPageSize;
  return std::span<std::uint8_t>(page.bytes.get() + offset,
                                 std::min<std::size_t>(block.size, kPageSize - offset));
}

std::size_t PhysicalMemory::pagesInUse() const {
  return static_cast<std::size_t>(std::count_if(pages_.begin(), pages_.end(),
                                                [](const auto& page) { return page != nullptr; }));
}

} // namespace gh
