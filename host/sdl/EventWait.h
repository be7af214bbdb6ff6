// How the window host waits for its events, and which video drivers can sleep until one.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <SDL.h>

namespace gh {

// Whether the video driver in use can sleep until its next event (X11 and Wayland can; the
// dummy and offscreen ones cannot).
bool VideoDriverCanWait();

// How the window host waits for its events: asleep until one comes where SDL can do that,
// in short naps between looks at the queue elsewhere. Between those the host looks at its
// window whenever something is due there (a message ends, the pointer hides, a held Start
// button counts), and the wait goes on after it.
class EventWait {
public:
  using Clock = std::chrono::steady_clock;
  // How long until the window has to be looked at again; none while nothing is due.
  using TimeToNextChange = std::function<std::optional<Clock::duration>(Clock::time_point)>;

  explicit EventWait(bool driverCanWait = false) : driverCanWait_(driverCanWait) {}

  // True while SDL can sleep until an event comes: not on a driver that has no way to wait,
  // nor with a game controller plugged in, which SDL can only poll (and would, every
  // millisecond).
  bool CanSleepUntilAnEvent() const;

  // Waits until an event is queued (true; it stays queued, and the next poll takes it) or
  // the time is up (false: the whole time passed without one). `look` runs after each
  // stretch of the wait (none for no time).
  bool ForEvent(double seconds, const TimeToNextChange& timeToNextChange,
                const std::function<void()>& look) const;

  // Waits for events while `holds` stays true, handing each to `handle`; `refresh` brings the
  // window up to date before each wait. The events queued behind the one that ended it are
  // handed over too.
  void While(const std::function<bool()>& holds, const TimeToNextChange& timeToNextChange,
             const std::function<void(Clock::time_point)>& refresh,
             const std::function<void(const SDL_Event&)>& handle) const;

private:
  bool driverCanWait_;
};

} // namespace gh
