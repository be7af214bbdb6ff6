// The 8259A interrupt controller's implementation: latched requests, the mask, commands.
// SPDX-License-Identifier: MIT
#include "platform/InterruptController.h"

namespace gh {

InterruptController::InterruptController() {
  for (int i = 0; i < kLines; ++i) {
    lines_[static_cast<std::size_t>(i)].owner = this;
    lines_[static_cast<std::size_t>(i)].bit = static_cast<std::uint8_t>(1u << i);
  }
}

void InterruptController::RequestLine::Raise() {
  if (!high) {
    high = true;
    owner->irr_ |= bit;
  }
}

void InterruptController::RequestLine::Lower() {
  // A withdrawn request goes away.
  high = false;
  owner->irr_ &= static_cast<std::uint8_t>(~bit);
}

std::uint8_t InterruptController::In(std::uint16_t port) {
  if (port == kDataPort) {
    return imr_;
  }
  return readInService_ ? 0 : irr_; // nothing is ever in service
}

void InterruptController::Out(std::uint16_t port, std::uint8_t value) {
  if (port == kCommandPort) {
    Command(value);
    return;
  }
  switch (initStep_) {
  case 0: imr_ = value; return; // OCW1
  case 1:                       // ICW2, the vector base: no processor takes the vectors
    initStep_ = expectIcw3_ ? 2 : expectIcw4_ ? 3 : 0;
    return;
  case 2: initStep_ = expectIcw4_ ? 3 : 0; return; // cascade wiring: nothing to keep
  default: initStep_ = 0; return;                  // ICW4: 8086 mode assumed
  }
}

void InterruptController::Command(std::uint8_t value) {
  if (value & 0x10) {
    // ICW1 starts the initialisation: mask and requests cleared.
    imr_ = 0;
    irr_ = 0;
    readInService_ = false;
    expectIcw3_ = (value & 0x02) == 0;
    expectIcw4_ = (value & 0x01) != 0;
    initStep_ = 1;
    return;
  }
  if (value & 0x08) {
    // OCW3: choose which register a read of the command port gives.
    if (value & 0x02) {
      readInService_ = (value & 0x01) != 0;
    }
    return;
  }
  // OCW2, the end-of-interrupt commands: nothing is in service to end.
}

} // namespace gh
