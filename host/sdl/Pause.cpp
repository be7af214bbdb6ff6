// The pause's implementation: the clock that stands still, and what the window events pause.
// SPDX-License-Identifier: MIT
#include "host/sdl/Pause.h"

namespace gh {

// Turns window events into pause flags and keeps a clock that leaves paused time out. Changing a
// flag does not touch the clock: that happens in the next Apply, at the time passed to it. A clock
// started at 0, paused at 10 and resumed at 14 reads 10 during the pause and 16 at 20.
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

void WindowPause::FollowWindow(Uint8 windowEvent) {
  switch (windowEvent) {
  case SDL_WINDOWEVENT_RESTORED: state_.minimised = false; break;
  case SDL_WINDOWEVENT_FOCUS_LOST: state_.unfocused = true; break;
  case SDL_WINDOWEVENT_FOCUS_GAINED:
    // Focus ends both reasons, so play goes on even when no restore event came.
    state_.unfocused = false;
    state_.minimised = false;
    break;
  case SDL_WINDOWEVENT_MINIMIZED: state_.minimised = true; break;
  case SDL_WINDOWEVENT_MAXIMIZED:
  case SDL_WINDOWEVENT_SHOWN: state_.minimised = false; break;
  default: break;
  }
}

bool WindowPause::Apply(TimePoint now) {
  const bool paused = state_.paused();
  if (paused == clock_.paused()) {
    return false;
  }
  if (paused) {
    clock_.Pause(now);
  } else {
    clock_.Resume(now);
  }
  return true;
}

} // namespace gh
