// Game controllers as PC keys: buttons, the left stick as arrows, and the window's own buttons.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include <SDL.h>

#include "host/WindowKeyTable.h"
#include "host/sdl/WindowKeys.h"

namespace gh {

// A game controller's button as the PC key it stands for: the d-pad is the arrow keys,
// A and Start are Enter, B is Escape; none for the other buttons.
std::optional<std::uint8_t> PadButtonScanCode(SDL_GameControllerButton button);

// A controller button that works the window rather than the game: the guide button pauses
// and resumes, the share (capture) button takes a screenshot, Back shows the window's keys
// (as F1 does), and while paused Start resumes too; none for the other buttons.
std::optional<WindowKey> PadWindowKey(SDL_GameControllerButton button, bool paused);

// The left stick as arrow keys: a press each time it is pushed out of its dead zone into a
// new direction (the axis pushed furthest), none while it stays or comes back.
class StickKeys {
public:
  // Far enough from the centre to count as a direction, out of 32767.
  static constexpr int kDeadZone = 12000;

  // A new position on one axis; the arrow key pressed by it, if any.
  std::optional<std::uint8_t> Move(SDL_GameControllerAxis axis, int value);

private:
  int x_ = 0;
  int y_ = 0;
  std::optional<std::uint8_t> held_;
};

// The game controllers plugged in, opened as they come and closed as they go; their
// events turned into PC keys.
class Gamepads {
public:
  Gamepads() = default;
  ~Gamepads() { CloseAll(); }
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  using TimePoint = std::chrono::steady_clock::time_point;
  // Start held this long pauses (pads whose guide button the system keeps for itself).
  static constexpr std::chrono::seconds kStartHoldToPause{1};

  // The PC scan code a controller event presses, if any. Device events open and close
  // controllers; Start's presses and releases are timed.
  std::optional<std::uint8_t> KeyFor(const SDL_Event& event, TimePoint now);
  // True once when Start has been held down for kStartHoldToPause.
  bool StartHeldLongEnough(TimePoint now);
  // How long until StartHeldLongEnough turns true; none while Start is not held.
  std::optional<std::chrono::steady_clock::duration> TimeToStartHold(TimePoint now) const;
  // Before SDL shuts down.
  void CloseAll();

private:
  struct Pad {
    SDL_GameController* controller = nullptr;
    StickKeys stick;
  };
  std::map<SDL_JoystickID, Pad> pads_;
  std::optional<TimePoint> startDownSince_; // while a Start button is held, not yet counted
};

} // namespace gh
