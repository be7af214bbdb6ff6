// The keyboard over the window, to the game or the window, and the pointer's hiding.
// SPDX-License-Identifier: MIT
#include "host/sdl/WindowInput.h"
#include "host/WindowKeyTable.h"

#include "host/Utf8.h"
#include "host/sdl/KeyAction.h"

namespace gh {

// Routes key presses and typed text to the window or the game, and times the pointer's hiding.
// Each press goes through Key, which leaves in swallowText_ the letter that the following Text
// call must drop; the next press clears it. For the pointer, MovedTo sets the deadline in
// hidesAt_, Update acts on it, and TimeToHide tells how much of it remains.
std::optional<WindowKey> KeyboardInput::Key(const SDL_KeyboardEvent& key, bool paused,
                                            HostInput& input) {
  swallowText_ = 0;
  if (auto windowKey = WindowKeyFor(key.keysym)) {
    // A held window key that doesn't repeat ends here with nothing, so its repeats don't reach the
    // game either.
    if (key.repeat == 0 || RepeatsWhenHeld(*windowKey)) {
      return windowKey;
    }
    return std::nullopt;
  }
  if (paused) {
    return std::nullopt;
  }
  KeyAction action = KeyActionFor(key.keysym);
  if (action.kind == KeyAction::Kind::CtrlC ||
      (action.kind == KeyAction::Kind::KeyCode && action.character != 0)) {
    swallowText_ = static_cast<char32_t>(key.keysym.sym);
  }
  switch (action.kind) {
  case KeyAction::Kind::Key: input.OnKey(action.scanCode); break;
  case KeyAction::Kind::KeyCode: input.OnKeyCode(action.character, action.scanCode); break;
  case KeyAction::Kind::CtrlC: input.OnBreak(true); break;
  case KeyAction::Kind::CtrlBreak: input.OnBreak(false); break;
  case KeyAction::Kind::None: break;
  }
  return std::nullopt;
}

void KeyboardInput::Text(const char* text, bool paused, HostInput& input) {
  char32_t swallow = swallowText_;
  swallowText_ = 0;
  if (paused) {
    return; // the stopped PC takes no keys
  }
  ForEachCodePoint(text, [&](char32_t point) {
    // With 'c' held back, 'c' or 'C' (0x63 - 0x61 + 0x41 = 0x43) is dropped once; clearing swallow
    // lets a second one in the same text through.
    if (swallow != 0 && (point == swallow || point == swallow - U'a' + U'A')) {
      swallow = 0;
      return;
    }
    input.OnText(point);
  });
}

void PointerHiding::MovedTo(int x, int y, bool fullscreen, TimePoint now) {
  // Only a move that a hand made counts; a window system may repeat the place.
  if (x == x_ && y == y_) {
    return;
  }
  x_ = x;
  y_ = y;
  if (fullscreen) {
    return;
  }
  hidesAt_ = now + kHidesAfter;
  if (!shown_) {
    SDL_ShowCursor(SDL_ENABLE);
    shown_ = true;
  }
}

void PointerHiding::Update(bool fullscreen, TimePoint now) {
  bool show = shown_;
  // Dropping the deadline keeps the pointer hidden after fullscreen ends, until MovedTo sees a new
  // place.
  if (fullscreen) {
    show = false;
    hidesAt_.reset();
  } else if (hidesAt_ && now >= *hidesAt_) {
    show = false;
    hidesAt_.reset();
  }
  if (show != shown_) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    shown_ = show;
  }
}

std::optional<std::chrono::steady_clock::duration> PointerHiding::TimeToHide(TimePoint now) const {
  if (!hidesAt_) {
    return std::nullopt;
  }
  return *hidesAt_ > now ? *hidesAt_ - now : std::chrono::steady_clock::duration::zero();
}

} // namespace gh
