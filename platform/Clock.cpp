// The PC clock's implementation: timer ticks and the time of day on the machine's time.
// SPDX-License-Identifier: MIT
#include "platform/Clock.h"

#include <cmath>
#include <limits>

namespace gh {
namespace {

constexpr long long kHundredthsPerDay = 24LL * 3600 * 100;

} // namespace

std::uint32_t Clock::Ticks() const {
  return static_cast<std::uint32_t>(std::floor(seconds_ * kTicksPerSecond));
}

double Clock::NextTickSeconds() const {
  const double next = static_cast<double>(Ticks()) + 1.0;
  double at = next / kTicksPerSecond;
  // Rounding may put that moment a hair before the tick as Ticks counts it.
  while (std::floor(at * kTicksPerSecond) < next) {
    at = std::nextafter(at, std::numeric_limits<double>::infinity());
  }
  return at;
}

WallTime Clock::TimeOfDay() const {
  const auto elapsed = static_cast<long long>(std::floor(seconds_ * 100.0));
  if (!read_) {
    read_ = true;
    const WallTime first = host_.LocalTime();
    const long long at =
        ((first.hours * 60LL + first.minutes) * 60 + first.seconds) * 100 + first.hundredths;
    startHundredths_ = ((at - elapsed) % kHundredthsPerDay + kHundredthsPerDay) % kHundredthsPerDay;
  }
  const long long now = (startHundredths_ + elapsed) % kHundredthsPerDay;
  WallTime time;
  time.hundredths = static_cast<int>(now % 100);
  time.seconds = static_cast<int>(now / 100 % 60);
  time.minutes = static_cast<int>(now / 6000 % 60);
  time.hours = static_cast<int>(now / 360000);
  return time;
}

} // namespace gh
