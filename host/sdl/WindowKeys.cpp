#include "host/sdl/WindowKeys.h"

namespace gh {

std::optional<WindowKey> WindowKeyFor(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  switch (key.scancode) {
  case SDL_SCANCODE_RETURN:
  case SDL_SCANCODE_KP_ENTER:
    if (alt && !ctrl) {
      return WindowKey::ToggleFullscreen;
    }
    break;
  case SDL_SCANCODE_F1: return WindowKey::ShowHelp;
  case SDL_SCANCODE_F11: return WindowKey::ToggleFullscreen;
  case SDL_SCANCODE_F12: return WindowKey::Screenshot;
  case SDL_SCANCODE_PAUSE:
    if (!ctrl) {
      return WindowKey::TogglePause;
    }
    break;
  case SDL_SCANCODE_F10: return WindowKey::TogglePause;
  case SDL_SCANCODE_F7:
  case SDL_SCANCODE_MUTE:
  case SDL_SCANCODE_AUDIOMUTE: return WindowKey::ToggleMute;
  case SDL_SCANCODE_F8:
  case SDL_SCANCODE_VOLUMEDOWN: return WindowKey::VolumeDown;
  case SDL_SCANCODE_F9:
  case SDL_SCANCODE_VOLUMEUP: return WindowKey::VolumeUp;
  default: break;
  }
  return std::nullopt;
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
  default: return key.scancode != SDL_SCANCODE_UNKNOWN || key.sym != SDLK_UNKNOWN;
  }
}

bool RepeatsWhenHeld(WindowKey key) {
  return key == WindowKey::VolumeDown || key == WindowKey::VolumeUp;
}

} // namespace gh
