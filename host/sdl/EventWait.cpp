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

// Whether events wait in SDL's queue or in the X client library's, read from the server
// already: nothing is read from its socket for it.
bool QueuedOnConnection(const X11Connection& connection) {
  return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || connection.EventsQueued();
}

// SDL's own wait pumps its events three times around each sleep, and counts its time in
// whole milliseconds from a truncated start, so that it may end up to a millisecond early
// and cost a second wake-up for the rest. On X11 the host sleeps on the server's socket
// itself, without a pump of its own: the poll's pump before it left nothing queued unless a
// request read some since, which the sleep looks for first, and what the server sends
// meanwhile ends the sleep at once. The one pump of a wake is the poll's, after it.
bool SleepOnConnection(const X11Connection& connection, EventWait::Clock::time_point until) {
  if (QueuedOnConnection(connection)) {
    return true;
  }
  return connection.SleepUntil(until);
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
    if (CanSleepUntilAnEvent() && x11_ && chunk <= 0.0) {
      // A look without a wait reads nothing from the server: what it sent and no pump has
      // read yet ends the sleep that follows at once, and the pump after it takes it.
      waiting = QueuedOnConnection(*x11_);
    } else if (CanSleepUntilAnEvent() && chunk > 0.0) {
      if (x11_) {
        waiting = SleepOnConnection(*x11_, now + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(chunk)));
      } else {
        // Whole milliseconds, rounded up, so that the wait never ends before its time.
        const int milliseconds = static_cast<int>(std::ceil(chunk * 1000.0));
        waiting = SDL_WaitEventTimeout(nullptr, milliseconds) != 0;
        DropEndOfPollMarker();
      }
    } else {
      if (chunk > 0.0) {
        std::this_thread::sleep_for(
            std::chrono::duration<double>(std::min(chunk, Host::kEventCheckSeconds)));
      }
      SDL_PumpEvents();
      waiting = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
    }
    look();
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
