#include "platform/Clock.h"

#include <cmath>
#include <limits>

namespace gh {

Clock::Clock(Host& host) : host_(host), startSeconds_(host.MonotonicSeconds()) {}

std::uint32_t Clock::Ticks() const {
  double elapsed = host_.MonotonicSeconds() - startSeconds_;
  return static_cast<std::uint32_t>(std::floor(elapsed * kTicksPerSecond));
}

double Clock::NextTickSeconds() const {
  const double next = static_cast<double>(Ticks()) + 1.0;
  double at = startSeconds_ + next / kTicksPerSecond;
  // Rounding may put that moment a hair before the tick as Ticks counts it.
  while (std::floor((at - startSeconds_) * kTicksPerSecond) < next) {
    at = std::nextafter(at, std::numeric_limits<double>::infinity());
  }
  return at;
}

} // namespace gh
