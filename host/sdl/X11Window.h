#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <SDL.h>

namespace gh {

// The X server connection a window is shown through, for the window host to sleep on.
class X11Connection {
public:
  using Clock = std::chrono::steady_clock;

  // None for a window of another video driver, or in a build without X11.
  static std::optional<X11Connection> Of(SDL_Window* window);

  // Sends what waits to go, then sleeps until the server sends something or `until` passes;
  // true when it ended early, or at once where events were read and queued already (by a
  // request that waited for its answer since the last event pump). Whatever ended it (an
  // event, a signal, a broken connection), the next event pump sees to.
  bool SleepUntil(Clock::time_point until) const;
  // Whether the client library holds events read from the server already; nothing is read
  // from its socket for it.
  bool EventsQueued() const;

private:
  X11Connection(void* display, int socket) : display_(display), socket_(socket) {}

  void* display_; // Xlib's Display, whose header stays in the source file
  int socket_;
};

// Shows small changes of an X11 window's surface with a plain XPutImage. Its pixels travel
// in the request itself, so nothing need be waited for. SDL's own update puts them through
// shared memory and then waits for the server's answer (XSync) before that memory may
// change again: a second wake-up at every frame. Large areas still go SDL's way, which
// spares the server reading them from its socket.
class X11SurfaceUpdates {
public:
  // Does nothing (Put says false) for a window of another video driver.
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
