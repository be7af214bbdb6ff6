// The PC speaker with timer counter 2 that drives it, as a sound source of the emulated PC.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "platform/AudioOutput.h"
#include "platform/PortBus.h"

namespace gh {

// The PC speaker with the timer channel that drives it: counter 2 of the 8253/8254 timer
// (data port 42h, control port 43h; only control words for counter 2 are taken) and the
// system control port 61h (bit 0 gates the counter, bit 1 connects it to the speaker).
// With both bits set the speaker sounds a square wave of 1,193,182 / divisor Hz; a short
// fade at each switch keeps it from clicking.
class PcSpeaker : public PortHandler, public AudioSource {
public:
  static constexpr std::uint16_t kCounterPort = 0x42, kControlPort = 0x43;
  static constexpr std::uint16_t kSystemControlPort = 0x61;
  static constexpr double kTimerClock = 1193182.0;
  static constexpr double kFrameRate = 48000.0;
  static constexpr float kVolume = 0.25f;
  static constexpr double kFadeSeconds = 0.003;

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  double FrameRate() const override { return kFrameRate; }
  StereoSample NextFrame() override;
  // Counter 2 stopped (its gate off) and the speaker's fade died away.
  bool AtRest() const override;

  // Clears bits 0 and 1 of port 61h once this many frames of the speaker's own time have
  // passed, as a beep routine does after its wait; timed on the speaker's frames, the
  // tone lasts exactly as long as asked however far ahead of playback it is rendered.
  void SwitchOffAfter(double seconds);

  bool sounding() const { return (systemControl_ & 0x03) == 0x03; }
  double frequency() const { return kTimerClock / (divisor_ == 0 ? 65536.0 : divisor_); }

private:
  std::uint16_t divisor_ = 0;
  std::uint8_t accessMode_ = 3; // 1 low byte, 2 high byte, 3 low then high
  bool highByteNext_ = false;
  std::uint8_t systemControl_ = 0;
  bool refreshToggle_ = false;
  std::uint32_t framesToSwitchOff_ = 0; // 0: none pending

  double phase_ = 0.0;
  float envelope_ = 0.0f;
  float smoothed_ = 0.0f;
};

} // namespace gh
