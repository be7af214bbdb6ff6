// The keys the window takes for itself, which count as any key, and which repeat.
// SPDX-License-Identifier: MIT
#include "host/sdl/WindowKeys.h"

namespace gh {

// Sorts keys by SDL scancode, the key's position on the keyboard, into the window's own and the
// rest. WindowKeyFor hands the scancode to the shared table as a plain number, so a differing SDL
// value must stop the build here rather than pick a wrong key.
static_assert(SDL_SCANCODE_F1 == 58 && SDL_SCANCODE_F7 == 64 && SDL_SCANCODE_F10 == 67 &&
                  SDL_SCANCODE_F12 == 69 && SDL_SCANCODE_PAUSE == 72 && SDL_SCANCODE_MUTE == 127 &&
                  SDL_SCANCODE_VOLUMEUP == 128 && SDL_SCANCODE_VOLUMEDOWN == 129 &&
                  SDL_SCANCODE_AUDIOMUTE == 262,
              "the window keys' table numbers keys as SDL does");

std::optional<WindowKey> WindowKeyFor(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  // Enter is settled before the table because it depends on modifiers: with Alt and no Ctrl it
  // toggles fullscreen, otherwise it is no window key.
  if (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) {
    return alt && !ctrl ? std::optional(WindowKey::ToggleFullscreen) : std::nullopt;
  }
  if (key.scancode == SDL_SCANCODE_PAUSE && ctrl) {
    return std::nullopt;
  }
  return WindowKeyForUsage(static_cast<int>(key.scancode));
}

bool CountsAsAnyKey(const SDL_Keysym& key) {
  switch (key.scancode) {
  case SDL_SCANCODE_LSHIFT:
  case SDL_SCANCODE_RSHIFT:
  case SDL_SCANCODE_LCTRL:
  case SDL_SCANCODE_RCTRL:
  case SDL_SCANCODE_LALT:
  case SDL_SCANCODE_RALT:
  case SDL_SCANCODE_LGUI:
  case SDL_SCANCODE_RGUI:
  case SDL_SCANCODE_MODE:
  case SDL_SCANCODE_CAPSLOCK:
  case SDL_SCANCODE_NUMLOCKCLEAR:
  case SDL_SCANCODE_SCROLLLOCK: return false;
  // A key without a known scancode still counts when SDL gives it a symbol.
  default: return key.scancode != SDL_SCANCODE_UNKNOWN || key.sym != SDLK_UNKNOWN;
  }
}

bool RepeatsWhenHeld(WindowKey key) {
  return key == WindowKey::VolumeDown || key == WindowKey::VolumeUp;
}

} // namespace gh
