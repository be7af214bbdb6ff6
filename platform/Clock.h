#pragma once

#include <cstdint>

#include "host/Host.h"

namespace gh {

// The PC clock on the machine's own time: the timer tick at 18.2 Hz and the time of day,
// which runs on from the time of day the machine started at.
class Clock {
public:
  static constexpr double kTicksPerSecond = 1193182.0 / 65536.0; // about 18.2

  explicit Clock(WallTime start = {}) : start_(start) {}

  // The machine's time, in seconds since it was switched on; only the machine sets it.
  void Set(double seconds) { seconds_ = seconds; }
  double seconds() const { return seconds_; }

  // Ticks since the machine was switched on.
  std::uint32_t Ticks() const;
  // The machine's time at which the next tick comes.
  double NextTickSeconds() const;
  // The start's time of day plus the machine's time, wrapping at midnight.
  WallTime TimeOfDay() const;

private:
  WallTime start_;
  double seconds_ = 0.0;
};

} // namespace gh
