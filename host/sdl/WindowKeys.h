#pragma once

#include <optional>

#include <SDL.h>

namespace gh {

// Keys the window takes for itself; the game never sees them.
enum class WindowKey { ToggleFullscreen, Screenshot, TogglePause };

// Alt+Enter and F11 toggle fullscreen, F12 takes a screenshot, Pause pauses and resumes.
// Ctrl+Pause is the PC's Ctrl+Break and stays the game's.
std::optional<WindowKey> WindowKeyFor(const SDL_Keysym& key);

} // namespace gh
