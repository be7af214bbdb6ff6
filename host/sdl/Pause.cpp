#include "host/sdl/Pause.h"

namespace gh {

double PausableClock::Seconds(TimePoint now) const {
  const TimePoint shown = pausedAt_.value_or(now);
  return std::chrono::duration<double>(shown - start_ - pausedFor_).count();
}

void PausableClock::Pause(TimePoint now) {
  if (!pausedAt_) {
    pausedAt_ = now;
  }
}

void PausableClock::Resume(TimePoint now) {
  if (pausedAt_) {
    pausedFor_ += now - *pausedAt_;
    pausedAt_.reset();
  }
}

} // namespace gh
