// The PC speaker's implementation: timer counter 2, port 61h and a square wave that fades.
// SPDX-License-Identifier: MIT
#include "platform/PcSpeaker.h"

#include <algorithm>
#include <cmath>

namespace gh {
namespace {

// Tones above hearing are silence (programs park the counter there to quiet the speaker).
constexpr double kHighestTone = 20000.0;
// A gentle low-pass on the square wave, so its edges do not alias harshly.
constexpr float kSmoothing = 0.45f;
constexpr float kSettled = 1e-6f;

} // namespace

std::uint8_t PcSpeaker::In(std::uint16_t port) {
  switch (port) {
  case kCounterPort: {
    const bool high = accessMode_ == 2 || (accessMode_ == 3 && highByteNext_);
    if (accessMode_ == 3) {
      highByteNext_ = !highByteNext_;
    }
    return static_cast<std::uint8_t>(high ? divisor_ >> 8 : divisor_ & 0xFF);
  }
  case kSystemControlPort: {
    // Bit 4 toggles like the memory-refresh signal, bit 5 is the counter's output.
    refreshToggle_ = !refreshToggle_;
    const bool output = phase_ < 0.5 && (systemControl_ & 0x01);
    return static_cast<std::uint8_t>((systemControl_ & 0x0F) | (refreshToggle_ ? 0x10 : 0) |
                                     (output ? 0x20 : 0));
  }
  default: return PortBus::kFloatingBus;
  }
}

void PcSpeaker::Out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
  case kCounterPort:
    if (accessMode_ == 1 || (accessMode_ == 3 && !highByteNext_)) {
      divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
    } else {
      divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | value << 8);
    }
    if (accessMode_ == 3) {
      highByteNext_ = !highByteNext_;
    }
    break;
  case kControlPort:
    if ((value >> 6) == 2 && ((value >> 4) & 0x03) != 0) {
      accessMode_ = (value >> 4) & 0x03;
      highByteNext_ = false;
    }
    break;
  case kSystemControlPort: systemControl_ = value; break;
  default: break;
  }
}

bool PcSpeaker::AtRest() const {
  return (systemControl_ & 0x01) == 0 && envelope_ == 0.0f && smoothed_ == 0.0f;
}

void PcSpeaker::SwitchOffAfter(double seconds) {
  framesToSwitchOff_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(seconds * kFrameRate));
}

StereoSample PcSpeaker::NextFrame() {
  if (framesToSwitchOff_ > 0 && --framesToSwitchOff_ == 0) {
    systemControl_ &= 0xFC;
  }
  const double tone = frequency();
  const float target = sounding() && tone <= kHighestTone ? 1.0f : 0.0f;
  const float step = static_cast<float>(1.0 / (kFadeSeconds * kFrameRate));
  envelope_ =
      target > envelope_ ? std::min(target, envelope_ + step) : std::max(target, envelope_ - step);
  phase_ += tone / kFrameRate;
  phase_ -= static_cast<double>(static_cast<long>(phase_));
  const float square = phase_ < 0.5 ? 1.0f : -1.0f;
  smoothed_ += kSmoothing * (square * envelope_ * kVolume - smoothed_);
  if (envelope_ == 0.0f && std::abs(smoothed_) < kSettled) {
    smoothed_ = 0.0f; // far below the last bit of the output: the fade has died away
  }
  return StereoSample{smoothed_, smoothed_};
}

} // namespace gh
