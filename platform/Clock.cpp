#include "platform/Clock.h"

#include <cmath>

namespace gh {

Clock::Clock(Host& host) : host_(host), startSeconds_(host.MonotonicSeconds()) {}

std::uint32_t Clock::Ticks() const {
  double elapsed = host_.MonotonicSeconds() - startSeconds_;
  return static_cast<std::uint32_t>(std::floor(elapsed * kTicksPerSecond));
}

} // namespace gh
