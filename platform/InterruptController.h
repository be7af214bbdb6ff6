// The master 8259A interrupt controller at 20h/21h, and a device's interrupt line.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include "platform/PortBus.h"

namespace gh {

// A device's interrupt request line.
class InterruptLine {
public:
  virtual ~InterruptLine() = default;
  virtual void Raise() = 0;
  virtual void Lower() = 0;
};

// The master Intel 8259A interrupt controller at 20h/21h, with IRQ 0-7. It latches
// requests (edge-triggered, as on the PC) and holds the mask. The emulated PC has no
// processor to acknowledge a request, so nothing ever goes into service: the in-service
// register reads 0 and the end-of-interrupt commands a driver sends change nothing.
class InterruptController : public PortHandler {
public:
  static constexpr std::uint16_t kCommandPort = 0x20, kDataPort = 0x21;
  // The command (OCW2) that ends the interrupt in service.
  static constexpr std::uint8_t kEndOfInterrupt = 0x20;
  static constexpr int kLines = 8;
  // The mask as the BIOS leaves it: timer, keyboard, cascade and diskette enabled.
  static constexpr std::uint8_t kBiosMask = 0xB8;

  InterruptController();
  InterruptController(const InterruptController&) = delete;
  InterruptController& operator=(const InterruptController&) = delete;

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  InterruptLine& Line(int irq) { return lines_[static_cast<std::size_t>(irq)]; }

  std::uint8_t requests() const { return irr_; }
  std::uint8_t mask() const { return imr_; }

private:
  class RequestLine : public InterruptLine {
  public:
    void Raise() override;
    void Lower() override;

    InterruptController* owner = nullptr;
    std::uint8_t bit = 0;
    bool high = false;
  };

  void Command(std::uint8_t value);

  std::array<RequestLine, kLines> lines_{};
  std::uint8_t irr_ = 0;
  std::uint8_t imr_ = kBiosMask;
  bool readInService_ = false;
  // Initialisation words still expected after ICW1: ICW2, then ICW3 and ICW4 when asked for.
  int initStep_ = 0;
  bool expectIcw3_ = false;
  bool expectIcw4_ = false;
};

} // namespace gh
