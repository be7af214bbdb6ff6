// The ports and registers of the PC/AT's two 8237A DMA controllers and their page registers.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace gh::dma {

// The registers of the PC/AT's two Intel 8237A DMA controllers, shared by the emulated
// controller and the driver that programs it. The first controller serves the 8-bit
// channels 0-3 with its registers at ports 00h-0Fh; the second the 16-bit channels 4-7 at
// C0h-DEh, one register on every even port. The page registers, which give the address
// bits above a channel's 16-bit count, sit among the ports 80h-8Fh.

inline constexpr std::uint16_t kFirstPorts = 0x00, kFirstPortsLast = 0x0F;
inline constexpr std::uint16_t kSecondPorts = 0xC0, kSecondPortsLast = 0xDF;
inline constexpr std::uint16_t kPagePorts = 0x80, kPagePortsLast = 0x8F;

// Registers by their number on one controller. 0-7: each channel's address (even) and
// count (odd), two writes each, low byte first.
inline constexpr std::uint8_t kStatus = 0x8;        // read; clears the terminal-count flags
inline constexpr std::uint8_t kCommand = 0x8;       // write
inline constexpr std::uint8_t kRequest = 0x9;       // write
inline constexpr std::uint8_t kSingleMask = 0xA;    // write: bit 2 set masks, bits 0-1 channel
inline constexpr std::uint8_t kMode = 0xB;          // write
inline constexpr std::uint8_t kClearFlipFlop = 0xC; // write: the next byte is the low one
inline constexpr std::uint8_t kTemporary = 0xD;     // read
inline constexpr std::uint8_t kMasterClear = 0xD;   // write
inline constexpr std::uint8_t kClearMask = 0xE;     // write: every channel unmasked
inline constexpr std::uint8_t kAllMask = 0xF;       // read and write: the four mask bits

// Mode register bits.
inline constexpr std::uint8_t kModeTransferMask = 0x0C;
inline constexpr std::uint8_t kModeWrite = 0x04; // device to memory
inline constexpr std::uint8_t kModeRead = 0x08;  // memory to device
inline constexpr std::uint8_t kModeAutoInit = 0x10;
inline constexpr std::uint8_t kModeDecrement = 0x20;
inline constexpr std::uint8_t kModeSingle = 0x40;
// Command register bit that stops the controller.
inline constexpr std::uint8_t kCommandDisable = 0x04;
// Single mask register bit that masks the channel.
inline constexpr std::uint8_t kMaskOn = 0x04;

// The page register of each channel.
inline constexpr std::array<std::uint16_t, 8> kPagePort{0x87, 0x83, 0x81, 0x82,
                                                        0x8F, 0x8B, 0x89, 0x8A};

// The port of a register of the controller that serves the channel.
constexpr std::uint16_t RegisterPort(int channel, std::uint8_t reg) {
  return channel < 4 ? static_cast<std::uint16_t>(kFirstPorts + reg)
                     : static_cast<std::uint16_t>(kSecondPorts + 2 * reg);
}

// The ports that program one channel.
struct ChannelPorts {
  std::uint16_t pagePort;
  std::uint16_t addressPort;
  std::uint16_t countPort;
  std::uint16_t maskPort;   // single mask register
  std::uint16_t modePort;   // mode register
  std::uint16_t clearPort;  // clear byte pointer flip-flop
  std::uint16_t statusPort; // status register
};

constexpr ChannelPorts PortsOf(int channel) {
  const auto inChip = static_cast<std::uint8_t>(channel % 4);
  return {kPagePort[static_cast<std::size_t>(channel)],
          RegisterPort(channel, static_cast<std::uint8_t>(2 * inChip)),
          RegisterPort(channel, static_cast<std::uint8_t>(2 * inChip + 1)),
          RegisterPort(channel, kSingleMask),
          RegisterPort(channel, kMode),
          RegisterPort(channel, kClearFlipFlop),
          RegisterPort(channel, kStatus)};
}

} // namespace gh::dma
