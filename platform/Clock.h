// The PC clock: the 18.2 Hz timer tick and the time of day, on the machine's own time.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "host/Host.h"

namespace gh {

// The PC clock on the machine's own time: the timer tick at 18.2 Hz and the time of day,
// which the host gives once, the first time it is asked for, and which runs on from there
// in the machine's time.
class Clock {
public:
  static constexpr double kTicksPerSecond = 1193182.0 / 65536.0; // about 18.2

  explicit Clock(Host& host) : host_(host) {}

  // The machine's time, in seconds since it was switched on; only the machine sets it.
  void Set(double seconds) { seconds_ = seconds; }
  double seconds() const { return seconds_; }

  // Ticks since the machine was switched on.
  std::uint32_t Ticks() const;
  // The machine's time at which the next tick comes.
  double NextTickSeconds() const;
  // The time of day at the first reading plus the machine's time since, wrapping at
  // midnight.
  WallTime TimeOfDay() const;

private:
  Host& host_;
  mutable bool read_ = false;
  mutable long long startHundredths_ = 0; // the time of day at the machine's time 0
  double seconds_ = 0.0;
};

} // namespace gh
