// The two 8237A DMA controllers' implementation: registers, page registers and transfers.
// SPDX-License-Identifier: MIT
#include "platform/DmaController.h"

namespace gh {
namespace {

using namespace dma;

// The page register of a channel, as its index from the first page port.
std::size_t PageRegisterOf(int channel) {
  // The channel must be 0-7, since nothing checks it here. Channel 2 has its page port at 81h, so
  // its index is 1.
  return kPagePort[static_cast<std::size_t>(channel)] - kPagePorts;
}

} // namespace

DmaController::DmaController(PhysicalMemory& memory) : memory_(memory) {
  // Each channel keeps a pointer back to this controller so that Request can reach the chip, page
  // and memory; the controller cannot be copied, so the pointer stays right.
  for (int i = 0; i < kChannels; ++i) {
    channels_[static_cast<std::size_t>(i)].owner = this;
    channels_[static_cast<std::size_t>(i)].number = i;
  }
}

std::uint8_t& DmaController::PageOf(int channel) {
  return pages_[PageRegisterOf(channel)];
}

std::uint8_t DmaController::PageOf(int channel) const {
  return pages_[PageRegisterOf(channel)];
}

std::uint8_t DmaController::In(std::uint16_t port) {
  if (port >= kPagePorts && port <= kPagePortsLast) {
    return pages_[port - kPagePorts];
  }
  if (port <= kFirstPortsLast) {
    return ReadRegister(0, port);
  }
  if (port >= kSecondPorts && port <= kSecondPortsLast && port % 2 == 0) {
    // The halving turns even ports into register numbers: D6h gives (D6h - C0h) / 2 = 0Bh, the
    // mode register. Odd ports fall through to the floating bus.
    return ReadRegister(1, (port - kSecondPorts) / 2);
  }
  return PortBus::kFloatingBus;
}

void DmaController::Out(std::uint16_t port, std::uint8_t value) {
  if (port >= kPagePorts && port <= kPagePortsLast) {
    pages_[port - kPagePorts] = value;
  } else if (port <= kFirstPortsLast) {
    WriteRegister(0, port, value);
  } else if (port >= kSecondPorts && port <= kSecondPortsLast && port % 2 == 0) {
    WriteRegister(1, (port - kSecondPorts) / 2, value);
  }
}

std::uint8_t DmaController::ReadRegister(int chipIndex, int reg) {
  Chip& chip = chips_[static_cast<std::size_t>(chipIndex)];
  if (reg < 8) {
    // Register 3 on the second controller is channel 1 * 4 + 3 / 2 = 5, and being odd it is that
    // channel's count.
    const Channel& channel = channels_[static_cast<std::size_t>(chipIndex * 4 + reg / 2)];
    const std::uint16_t word = reg % 2 ? channel.currentCount : channel.currentAddress;
    const std::uint8_t value = chip.highByte ? word >> 8 : word & 0xFF;
    // One flip-flop serves all four channels of the chip, for reads and writes alike, so an
    // unpaired access leaves the next one on the wrong half.
    chip.highByte = !chip.highByte;
    return value;
  }
  switch (reg) {
  case kStatus: {
    // Reading the status clears the terminal-count flags.
    const std::uint8_t status = chip.status;
    chip.status &= 0xF0;
    return status;
  }
  case kTemporary: return chip.temporary;
  case kAllMask: return chip.mask | 0xF0;
  default: return PortBus::kFloatingBus; // write-only registers
  }
}

void DmaController::WriteRegister(int chipIndex, int reg, std::uint8_t value) {
  Chip& chip = chips_[static_cast<std::size_t>(chipIndex)];
  if (reg < 8) {
    Channel& channel = channels_[static_cast<std::size_t>(chipIndex * 4 + reg / 2)];
    std::uint16_t& base = reg % 2 ? channel.baseCount : channel.baseAddress;
    // Only one half of the base changes per write, but the whole base is then copied to the
    // current register, dropping any progress there. From 1234h, writing 78h gives 1278h, and 56h
    // next gives 5678h.
    base = chip.highByte ? static_cast<std::uint16_t>((base & 0x00FF) | (value << 8))
                         : static_cast<std::uint16_t>((base & 0xFF00) | value);
    (reg % 2 ? channel.currentCount : channel.currentAddress) = base;
    chip.highByte = !chip.highByte;
    return;
  }
  // Used by the request and single mask registers: 06h has channel bits 2 and the set bit on, so
  // it masks channel 2.
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (value & 0x03));
  switch (reg) {
  case kCommand: chip.command = value; break;
  case kRequest:
    chip.request =
        static_cast<std::uint8_t>(value & kMaskOn ? chip.request | bit : chip.request & ~bit);
    break;
  case kSingleMask:
    chip.mask = static_cast<std::uint8_t>(value & kMaskOn ? chip.mask | bit : chip.mask & ~bit);
    break;
  case kMode:
    channels_[static_cast<std::size_t>(chipIndex * 4 + (value & 0x03))].mode = value;
    break;
  case kClearFlipFlop: chip.highByte = false; break;
  case kMasterClear: MasterClear(chip); break;
  case kClearMask: chip.mask = 0; break;
  case kAllMask: chip.mask = value & 0x0F; break;
  default: break;
  }
}

// Addresses, counts, modes and pages survive, but all four channels end up masked and serve
// nothing until unmasked.
void DmaController::MasterClear(Chip& chip) {
  chip.command = 0;
  chip.status = 0;
  chip.request = 0;
  chip.temporary = 0;
  chip.highByte = false;
  chip.mask = 0x0F;
}

std::uint32_t DmaController::PhysicalAddressOf(const Channel& channel) const {
  const std::uint32_t page = PageOf(channel.number);
  if (channel.number < 4) {
    return page << 16 | channel.currentAddress;
  }
  // The 16-bit channels count words: the address shifts left by one and the page
  // register's lowest bit is not used.
  return (page & 0xFE) << 16 | static_cast<std::uint32_t>(channel.currentAddress) << 1;
}

bool DmaController::Cycle(Channel& channel, std::span<std::uint8_t> unit) {
  Chip& chip = ChipOf(channel.number);
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (channel.number % 4));
  // Refused before anything moves or counts, which is what ends the loop in Request.
  if ((chip.command & kCommandDisable) || (chip.mask & bit)) {
    return false;
  }
  const std::uint32_t address = PhysicalAddressOf(channel);
  switch (channel.mode & kModeTransferMask) {
  case kModeRead:
    for (std::size_t i = 0; i < unit.size(); ++i) {
      unit[i] = memory_.Read(address + static_cast<std::uint32_t>(i));
    }
    break;
  case kModeWrite:
    for (std::size_t i = 0; i < unit.size(); ++i) {
      memory_.Write(address + static_cast<std::uint32_t>(i), unit[i]);
    }
    break;
  default: break; // verify: the cycle runs, nothing moves
  }
  // The 16-bit address wraps without touching the page register, so a transfer running past FFFFh
  // carries on at the start of the same page. A word channel steps by one per two bytes.
  channel.currentAddress += channel.mode & kModeDecrement ? -1 : 1;
  // The count is tested before it drops, so a block takes one cycle more than its count: 3 gives
  // four cycles, 0 gives one.
  if (channel.currentCount-- == 0) {
    chip.status |= bit;
    if (channel.mode & kModeAutoInit) {
      channel.currentAddress = channel.baseAddress;
      channel.currentCount = channel.baseCount;
    } else {
      // The cycle just done still counts as served; the mask stops the next one.
      chip.mask |= bit;
    }
  }
  return true;
}

std::size_t DmaController::Channel::Request(std::span<std::uint8_t> bytes) {
  const std::size_t unitSize = number < 4 ? 1 : 2;
  std::size_t moved = 0;
  // A unit is served whole or not at all, so 5 bytes on a 16-bit channel move at most 4. An
  // auto-initialised channel can run through several blocks in one call.
  while (moved + unitSize <= bytes.size() && owner->Cycle(*this, bytes.subspan(moved, unitSize))) {
    moved += unitSize;
  }
  return moved;
}

DmaChannelState DmaController::State(int number) const {
  const Channel& channel = channels_[static_cast<std::size_t>(number)];
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (number % 4));
  return DmaChannelState{PhysicalAddressOf(channel), channel.currentCount, channel.mode,
                         (ChipOf(number).mask & bit) != 0};
}

} // namespace gh
