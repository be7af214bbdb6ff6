#pragma once

#include <chrono>
#include <optional>

namespace gh {

// Why the emulated PC stands still: the Pause key, or the window in the background or
// minimised (unless pausing then is turned off).
struct PauseState {
  bool pauseWhenInactive = true;
  bool byKey = false;
  bool unfocused = false;
  bool minimised = false;

  bool paused() const { return byKey || (pauseWhenInactive && (unfocused || minimised)); }
};

// A steady clock that stands still while paused: the seconds since its start, less the
// time spent paused, so that the emulated PC goes on where it stopped.
class PausableClock {
public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit PausableClock(TimePoint start) : start_(start) {}

  double Seconds(TimePoint now) const;
  // Both do nothing when the clock already stands or runs.
  void Pause(TimePoint now);
  void Resume(TimePoint now);
  bool paused() const { return pausedAt_.has_value(); }

private:
  TimePoint start_;
  std::chrono::steady_clock::duration pausedFor_{};
  std::optional<TimePoint> pausedAt_;
};

} // namespace gh
