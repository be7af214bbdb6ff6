// Keys the window takes for itself (fullscreen, screenshot, pause, volume, help).
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include <SDL.h>

#include "host/WindowKeyTable.h"

namespace gh {

// The keys the window takes for itself, as host/WindowKeyTable.h has them (the web page's
// too), and Alt+Enter for fullscreen; the game never sees them. The keyboard's own mute and
// volume keys count when the desktop passes them on. Ctrl+Pause is the PC's Ctrl+Break and
// stays the game's. F5 sends the last game to the scoreboard when one is set.
std::optional<WindowKey> WindowKeyFor(const SDL_Keysym& key);

// Whether a key counts as "any key" (to close the help, to end the last word before the
// window closes): every key but a modifier alone (Shift, Ctrl, Alt, the system keys) and the
// lock keys.
bool CountsAsAnyKey(const SDL_Keysym& key);

// Whether holding the key down repeats it: only the volume keys do.
bool RepeatsWhenHeld(WindowKey key);

} // namespace gh
