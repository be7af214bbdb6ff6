// SDL's plain path where the build has no Xlib: every change goes through SDL's update.
// SPDX-License-Identifier: MIT
#include "host/sdl/x11/X11Window.h"

namespace gh {

struct X11SurfaceUpdates::Connection {};

X11SurfaceUpdates::X11SurfaceUpdates(SDL_Window*) {}

X11SurfaceUpdates::~X11SurfaceUpdates() = default;

bool X11SurfaceUpdates::Put(const SDL_Surface&, const SDL_Rect&) {
  return false;
}

} // namespace gh
