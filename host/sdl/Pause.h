// The window's pause: why the emulated PC stands still, and the clock that stops with it.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>

#include <SDL.h>

namespace gh {

// Why the emulated PC stands still: the Pause key, the help shown over the picture, or the
// window in the background or minimised (unless pausing then is turned off), or a file call
// that waits for another program to let go of its file.
struct PauseState {
  bool pauseWhenInactive = true;
  bool byKey = false;
  bool help = false;
  bool unfocused = false;
  bool minimised = false;
  bool waitingForFile = false;

  // The pause the player made or sees as one: the title bar and the picture say "paused"
  // (the picture not under the help, which covers it).
  bool shown() const { return byKey || help || (pauseWhenInactive && (unfocused || minimised)); }
  bool paused() const { return shown() || waitingForFile; }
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

// The window's pause: why it holds, and the emulated PC's clock, which stands still while
// it does.
class WindowPause {
public:
  using TimePoint = PausableClock::TimePoint;

  explicit WindowPause(TimePoint start) : clock_(start) {}

  // Whether the window in the background or minimised pauses (it does unless turned off).
  void SetPauseWhenInactive(bool pauses) { state_.pauseWhenInactive = pauses; }
  bool paused() const { return state_.paused(); }
  bool shownPaused() const { return state_.shown(); }
  // A file call waits for another program (the clock stands meanwhile), or has done so.
  void WaitForFile(bool waiting) { state_.waitingForFile = waiting; }
  // The window is in the background: it takes no game controller input.
  bool unfocused() const { return state_.unfocused; }
  // The Pause key: pauses, or ends its pause.
  void ToggleByKey() { state_.byKey = !state_.byKey; }
  // The help over the picture holds the game for as long as it is shown; a pause of the
  // Pause key's own outlasts it.
  void HoldForHelp(bool shown) { state_.help = shown; }
  bool helpShown() const { return state_.help; }
  // Follows the window into the background, minimised, and back.
  void FollowWindow(Uint8 windowEvent);
  // Stops or restarts the clock when the pause has changed since; true when it had.
  bool Apply(TimePoint now);
  // The emulated PC's seconds: the time since the start, less the time paused.
  double Seconds(TimePoint now) const { return clock_.Seconds(now); }

private:
  PauseState state_;
  PausableClock clock_;
};

} // namespace gh
