// The window host's wait for events: asleep in SDL until one where it can, short naps elsewhere.
// SPDX-License-Identifier: MIT
#include "host/sdl/EventWait.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "host/Host.h"

namespace gh {
namespace {

// A wait for events leaves SDL's end-of-poll marker in the queue, in front of the events
// that ended it: the next SDL_PollEvent would stop there and hand over nothing, and a key
// would be taken a poll late. Without the marker that poll pumps and takes the events.
void DropEndOfPollMarker() {
  SDL_FlushEvent(SDL_POLLSENTINEL);
}

} // namespace

bool VideoDriverCanWait() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string name = driver != nullptr ? driver : "";
  return name == "x11" || name == "wayland";
}

bool EventWait::CanSleepUntilAnEvent() const {
  return driverCanWait_ && SDL_NumJoysticks() == 0;
}

bool EventWait::ForEvent(double seconds, const TimeToNextChange& timeToNextChange,
                         const std::function<void()>& look) const {
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(std::max(seconds, 0.0)));
  // The whole time passes unless an event comes, so that a caller (the replay's recorder
  // among them) may take "no event" for all of the time.
  for (;;) {
    const Clock::time_point now = Clock::now();
    double chunk =
        std::chrono::duration<double>(std::max(end - now, Clock::duration::zero())).count();
    if (auto next = timeToNextChange(now)) {
      chunk = std::min(chunk, std::chrono::duration<double>(*next).count());
    }
    bool waiting = false;
    if (CanSleepUntilAnEvent() && chunk <= 0.0) {
      // A look without a wait pumps nothing: what the window system sent and no pump has
      // taken yet ends the sleep that follows at once, and the pump after it takes it.
      waiting = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
    } else if (CanSleepUntilAnEvent()) {
      // Whole milliseconds, rounded up, so that the wait never ends before its time.
      const int milliseconds = static_cast<int>(std::ceil(chunk * 1000.0));
      waiting = SDL_WaitEventTimeout(nullptr, milliseconds) != 0;
      DropEndOfPollMarker();
    } else {
      if (chunk > 0.0) {
        std::this_thread::sleep_for(
            std::chrono::duration<double>(std::min(chunk, Host::kEventCheckSeconds)));
      }
      SDL_PumpEvents();
      waiting = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
    }
    // A look without a wait has no stretch behind it to look after: the poll's pump does.
    if (chunk > 0.0) {
      look();
    }
    if (waiting || Clock::now() >= end) {
      return waiting;
    }
  }
}

void EventWait::While(const std::function<bool()>& holds, const TimeToNextChange& timeToNextChange,
                      const std::function<void(Clock::time_point)>& refresh,
                      const std::function<void(const SDL_Event&)>& handle) const {
  while (holds()) {
    const auto now = Clock::now();
    refresh(now);
    int timeoutMs = -1;
    if (auto left = timeToNextChange(now)) {
      timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*left).count()) + 1;
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, timeoutMs) != 0) {
      handle(event);
    }
  }
  // The wait leaves SDL's end-of-poll marker behind the events it took; without this poll
  // the next one would stop at it and hand over nothing.
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    handle(event);
  }
}

} // namespace gh
