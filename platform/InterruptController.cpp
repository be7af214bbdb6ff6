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
  // A request withdrawn before it was acknowledged goes away.
  high = false;
  owner->irr_ &= static_cast<std::uint8_t>(~bit);
}

std::uint8_t InterruptController::In(std::uint16_t port) {
  if (port == kDataPort) {
    return imr_;
  }
  return readInService_ ? isr_ : irr_;
}

void InterruptController::Out(std::uint16_t port, std::uint8_t value) {
  if (port == kCommandPort) {
    Command(value);
    return;
  }
  switch (initStep_) {
  case 0: imr_ = value; return; // OCW1
  case 1:
    vectorBase_ = value & 0xF8;
    initStep_ = expectIcw3_ ? 2 : expectIcw4_ ? 3 : 0;
    return;
  case 2: initStep_ = expectIcw4_ ? 3 : 0; return; // cascade wiring: nothing to keep
  default: initStep_ = 0; return;                  // ICW4: 8086 mode assumed
  }
}

void InterruptController::Command(std::uint8_t value) {
  if (value & 0x10) {
    // ICW1 starts the initialisation: mask, service and requests cleared.
    imr_ = 0;
    isr_ = 0;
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
  // OCW2: the end-of-interrupt commands (rotation is not modelled; priority stays fixed).
  switch (value & 0xE0) {
  case kEndOfInterrupt:
  case 0xA0: EndOfInterrupt(std::nullopt); break;
  case 0x60:
  case 0xE0: EndOfInterrupt(value & 0x07); break;
  default: break;
  }
}

void InterruptController::EndOfInterrupt(std::optional<int> level) {
  if (level) {
    isr_ &= static_cast<std::uint8_t>(~(1u << *level));
    return;
  }
  // Non-specific: the highest-priority level in service ends.
  for (int i = 0; i < kLines; ++i) {
    if (isr_ & (1u << i)) {
      isr_ &= static_cast<std::uint8_t>(~(1u << i));
      return;
    }
  }
}

std::optional<std::uint8_t> InterruptController::Acknowledge() {
  for (int i = 0; i < kLines; ++i) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << i);
    if (isr_ & bit) {
      return std::nullopt; // a higher or equal level is in service
    }
    if ((irr_ & bit) && !(imr_ & bit)) {
      irr_ &= static_cast<std::uint8_t>(~bit);
      isr_ |= bit;
      return static_cast<std::uint8_t>(vectorBase_ + i);
    }
  }
  return std::nullopt;
}

} // namespace gh
