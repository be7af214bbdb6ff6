// SPDX-License-Identifier: MIT
#pragma once
// The window host's own use of an X11 window; without Xlib (or X11) SDL's plain path.

#include <memory>

#include <SDL.h>

namespace gh {

// Shows small changes of an X11 window's surface with a plain XPutImage. Its pixels travel
// in the request itself, so nothing need be waited for. SDL's own update puts them through
// shared memory and then waits for the server's answer (XSync) before that memory may
// change again: a second wake-up at every frame. Large areas still go SDL's way, which
// spares the server reading them from its socket.
class X11SurfaceUpdates {
public:
  // Does nothing (Put says false) for a window of another video driver, or without Xlib.
  explicit X11SurfaceUpdates(SDL_Window* window);
  ~X11SurfaceUpdates();
  X11SurfaceUpdates(const X11SurfaceUpdates&) = delete;
  X11SurfaceUpdates& operator=(const X11SurfaceUpdates&) = delete;

  // The most bytes of pixels one update sends this way: about what a local socket takes
  // at once, so that the send never waits for the server either.
  static constexpr int kLargestUpdateBytes = 128 * 1024;

  // Shows `area` of the window's surface; false where it cannot (no X11 window, other than
  // 32-bit pixels, an area larger than kLargestUpdateBytes): the caller updates through SDL.
  bool Put(const SDL_Surface& surface, const SDL_Rect& area);

private:
  struct Connection;
  std::unique_ptr<Connection> x_;
};

} // namespace gh
