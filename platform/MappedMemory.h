// A device's memory shown in a window of physical addresses, as the VGA's at A0000h.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace gh {

// A device's memory that the memory map shows in a window of physical addresses (the
// VGA's at A0000h): whatever writes memory there, the program or a DMA channel, reaches
// the device the same way.
class MappedMemory {
public:
  virtual ~MappedMemory() = default;
  // offset counts from the window's start.
  virtual std::uint8_t ReadMapped(std::uint32_t offset) const = 0;
  virtual void WriteMapped(std::uint32_t offset, std::uint8_t value) = 0;
};

} // namespace gh
