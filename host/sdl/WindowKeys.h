#pragma once

#include <optional>

#include <SDL.h>

namespace gh {

// Keys the window takes for itself; the game never sees them.
enum class WindowKey {
  ToggleFullscreen,
  Screenshot,
  TogglePause,
  ToggleMute,
  VolumeDown,
  VolumeUp,
  ShowHelp
};

// Alt+Enter and F11 toggle fullscreen, F12 takes a screenshot, Pause and F10 (for the
// keyboards without Pause) pause and resume, F7 mutes and unmutes, F8 and F9 turn the volume
// down and up; so do the keyboard's own mute and volume keys when the desktop passes them on.
// F1 shows these keys over the picture. Ctrl+Pause is the PC's Ctrl+Break and stays the game's.
std::optional<WindowKey> WindowKeyFor(const SDL_Keysym& key);

// Whether a key counts as "any key" (to close the help, to end the last word before the
// window closes): every key but a modifier alone (Shift, Ctrl, Alt, the system keys) and the
// lock keys.
bool CountsAsAnyKey(const SDL_Keysym& key);

// Whether holding the key down repeats it: only the volume keys do.
bool RepeatsWhenHeld(WindowKey key);

} // namespace gh
