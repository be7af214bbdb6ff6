// The keyboard over the window and its typed text, and the pointer that hides.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>

#include <SDL.h>

#include "host/Host.h"
#include "host/WindowKeyTable.h"
#include "host/sdl/WindowKeys.h"

namespace gh {

// The keyboard over the window: its key presses and the text they type, to the game, or to
// the window when they are its own keys.
class KeyboardInput {
public:
  // A key pressed. A window key is returned for the window to do (one held down only when
  // it repeats); any other key goes to the game, unless it is paused: the stopped PC takes
  // no keys.
  std::optional<WindowKey> Key(const SDL_KeyboardEvent& key, bool paused, HostInput& input);
  // Text typed goes to the game unless it is paused, without the letter that some systems
  // type along with Ctrl and a letter key.
  void Text(const char* text, bool paused, HostInput& input);

private:
  // Set by Ctrl with a letter, so that the letter typed along with it on some systems is not
  // taken as text.
  char32_t swallowText_ = 0;
};

// The pointer never shows over the fullscreen picture, and hides over the window a while
// after it last moved.
class PointerHiding {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kHidesAfter{1};

  // Shown, and hiding kHidesAfter after `now`.
  explicit PointerHiding(TimePoint now) : hidesAt_(now + kHidesAfter) {}

  // The pointer is over x, y: it shows again, unless the place is where it was (a window
  // system may repeat it) or the picture is fullscreen.
  void MovedTo(int x, int y, bool fullscreen, TimePoint now);
  // Hides it over the fullscreen picture, and over the window once its time is up.
  void Update(bool fullscreen, TimePoint now);
  bool shown() const { return shown_; }
  // How long until it hides; none while it is hidden or stays.
  std::optional<std::chrono::steady_clock::duration> TimeToHide(TimePoint now) const;

private:
  // When the pointer hides, while it shows over the window.
  std::optional<TimePoint> hidesAt_;
  bool shown_ = true;
  int x_ = -1, y_ = -1;
};

} // namespace gh
