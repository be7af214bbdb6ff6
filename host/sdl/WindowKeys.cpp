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
  case SDL_SCANCODE_F11: return WindowKey::ToggleFullscreen;
  case SDL_SCANCODE_F12: return WindowKey::Screenshot;
  case SDL_SCANCODE_PAUSE:
    if (!ctrl) {
      return WindowKey::TogglePause;
    }
    break;
  default: break;
  }
  return std::nullopt;
}

} // namespace gh
