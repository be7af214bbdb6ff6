#pragma once

#include <cstdint>

#include "host/Host.h"

namespace gh {

// The PC clock: the timer tick at 18.2 Hz and the time of day.
class Clock {
public:
  static constexpr double kTicksPerSecond = 1193182.0 / 65536.0; // about 18.2

  explicit Clock(Host& host);

  // Ticks since the machine was switched on.
  std::uint32_t Ticks() const;
  // The host's time at which the next tick comes.
  double NextTickSeconds() const;
  WallTime TimeOfDay() const { return host_.LocalTime(); }

private:
  Host& host_;
  double startSeconds_;
};

} // namespace gh
