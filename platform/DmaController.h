// The PC/AT's two 8237A DMA controllers with their page registers, and the request lines.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/DmaRegisters.h"
#include "platform/PhysicalMemory.h"
#include "platform/PortBus.h"

namespace gh {

// A device's DMA request line: how a device asks its channel to move data.
class DmaRequestLine {
public:
  virtual ~DmaRequestLine() = default;
  // Asks for one transfer cycle per byte of bytes (per two bytes on a 16-bit channel).
  // A read transfer fills them from memory, a write transfer stores them to memory, a
  // verify transfer moves nothing. Returns how many bytes the controller served: fewer
  // than asked once the channel is masked or has reached its terminal count.
  virtual std::size_t Request(std::span<std::uint8_t> bytes) = 0;
};

// What a channel holds, for inspection.
struct DmaChannelState {
  std::uint32_t nextAddress = 0; // physical address of the next cycle
  std::uint16_t currentCount = 0;
  std::uint8_t mode = 0;
  bool masked = true;
};

// The PC/AT's two Intel 8237A DMA controllers with their page registers, at the ports
// platform/DmaRegisters.h names. Single-byte, word and auto-initialised
// transfers are served as devices request them; memory-to-memory transfers are not.
class DmaController : public PortHandler {
public:
  static constexpr std::uint16_t kFirstPorts = dma::kFirstPorts;
  static constexpr std::uint16_t kFirstPortsLast = dma::kFirstPortsLast;
  static constexpr std::uint16_t kPagePorts = dma::kPagePorts;
  static constexpr std::uint16_t kPagePortsLast = dma::kPagePortsLast;
  static constexpr std::uint16_t kSecondPorts = dma::kSecondPorts;
  static constexpr std::uint16_t kSecondPortsLast = dma::kSecondPortsLast;
  static constexpr int kChannels = 8;

  explicit DmaController(PhysicalMemory& memory);
  DmaController(const DmaController&) = delete;
  DmaController& operator=(const DmaController&) = delete;

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  // The request line of channel 0-7, for the device wired to it.
  DmaRequestLine& Line(int channel) { return channels_[static_cast<std::size_t>(channel)]; }
  DmaChannelState State(int channel) const;

private:
  struct Chip {
    std::uint8_t command = 0;
    std::uint8_t status = 0; // bits 0-3 terminal count reached, 4-7 requests
    std::uint8_t mask = 0x0F;
    std::uint8_t request = 0;
    std::uint8_t temporary = 0;
    bool highByte = false; // the byte pointer flip-flop
  };

  class Channel : public DmaRequestLine {
  public:
    std::size_t Request(std::span<std::uint8_t> bytes) override;

    DmaController* owner = nullptr;
    int number = 0;
    std::uint16_t baseAddress = 0, baseCount = 0;
    std::uint16_t currentAddress = 0, currentCount = 0;
    std::uint8_t mode = 0;
  };

  Chip& ChipOf(int channel) { return chips_[static_cast<std::size_t>(channel / 4)]; }
  const Chip& ChipOf(int channel) const { return chips_[static_cast<std::size_t>(channel / 4)]; }
  std::uint8_t& PageOf(int channel);
  std::uint8_t PageOf(int channel) const;
  std::uint32_t PhysicalAddressOf(const Channel& channel) const;
  // One transfer cycle; false when the channel does not serve it.
  bool Cycle(Channel& channel, std::span<std::uint8_t> unit);

  std::uint8_t ReadRegister(int chip, int reg);
  void WriteRegister(int chip, int reg, std::uint8_t value);
  void MasterClear(Chip& chip);

  PhysicalMemory& memory_;
  std::array<Chip, 2> chips_{};
  std::array<Channel, kChannels> channels_{};
  std::array<std::uint8_t, 16> pages_{};
};

} // namespace gh
