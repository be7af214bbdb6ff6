#include "host/sdl/X11Window.h"

#include <algorithm>

#include <SDL_syswm.h>

#if defined(GH_HAVE_X11)
#include <poll.h>
#include <time.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace gh {
namespace {

#if defined(GH_HAVE_X11)
bool X11InfoOf(SDL_Window* window, SDL_SysWMinfo& info) {
  // SDL checks this version before it fills the struct, so it must be set before the query.
  SDL_VERSION(&info.version);
  return window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
         info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr;
}
#endif

} // namespace

std::optional<X11Connection> X11Connection::Of(SDL_Window* window) {
#if defined(GH_HAVE_X11)
  SDL_SysWMinfo info;
  if (X11InfoOf(window, info)) {
    return X11Connection(info.info.x11.display, ConnectionNumber(info.info.x11.display));
  }
#else
  (void)window;
#endif
  return std::nullopt;
}

bool X11Connection::EventsQueued() const {
#if defined(GH_HAVE_X11)
  return XEventsQueued(static_cast<Display*>(display_), QueuedAlready) > 0;
#else
  return false;
#endif
}

bool X11Connection::SleepUntil(Clock::time_point until) const {
#if defined(GH_HAVE_X11)
  // As SDL's own wait does before it sleeps: what is queued already, or still on its way
  // into the queue (read from the socket by the X protocol library for a request's answer,
  // which the client library has not taken yet), needs no sleep.
  auto* display = static_cast<Display*>(display_);
  // Polling the socket is not enough: events already read into Xlib's queue would not wake it, and
  // unsent requests would sit through the sleep.
  if (XEventsQueued(display, QueuedAfterFlush) > 0) {
    return true;
  }
  // ppoll rejects a negative timeout, so a time already past becomes zero. With 1.5 s left, the
  // split below gives 1 s and 500,000,000 ns.
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::max(until - Clock::now(), Clock::duration::zero()));
  const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                         static_cast<long>(left.count() % 1'000'000'000)};
  pollfd connection{socket_, POLLIN, 0};
  // Zero means the time ran out; ready data and the -1 of a signal or error both count as an early
  // end.
  return ppoll(&connection, 1, &timeout, nullptr) != 0;
#else
  (void)until;
  return false;
#endif
}

#if defined(GH_HAVE_X11)

struct X11SurfaceUpdates::Connection {
  Display* display;
  Window window;
  GC gc;
  Visual* visual;
  int depth;
  XImage* image = nullptr; // over the surface's pixels, which stay the surface's

  Connection(Display* display, Window window, GC gc, const XWindowAttributes& attributes)
      : display(display), window(window), gc(gc), visual(attributes.visual),
        depth(attributes.depth) {}
  ~Connection() {
    DropImage();
    XFreeGC(display, gc);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void DropImage() {
    if (image != nullptr) {
      image->data = nullptr; // not ours to free
      XDestroyImage(image);
      image = nullptr;
    }
  }

  // The image over the surface's pixels as they lie now; none where the server's pixels
  // are not 32-bit ones as the surface's are.
  XImage* ImageOf(const SDL_Surface& surface) {
    // The wrapper is reused only while address, size and pitch all match; otherwise it would
    // describe pixels that have moved or changed shape.
    if (image != nullptr && image->data == static_cast<char*>(surface.pixels) &&
        image->width == surface.w && image->height == surface.h &&
        image->bytes_per_line == surface.pitch) {
      return image;
    }
    DropImage();
    image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                         static_cast<char*>(surface.pixels), static_cast<unsigned>(surface.w),
                         static_cast<unsigned>(surface.h), 32, surface.pitch);
    if (image == nullptr) {
      return nullptr;
    }
    // The surface's pixels are in this machine's byte order, as SDL's own images say.
    image->byte_order = SDL_BYTEORDER == SDL_BIG_ENDIAN ? MSBFirst : LSBFirst;
    // DropImage() also clears the pointer, so the return below gives null and Put() returns false.
    if (image->bits_per_pixel != 32) {
      DropImage();
    }
    return image;
  }
};

X11SurfaceUpdates::X11SurfaceUpdates(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!X11InfoOf(window, info)) {
    return;
  }
  Display* display = info.info.x11.display;
  const Window xwindow = info.info.x11.window;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, xwindow, &attributes) == 0) {
    return;
  }
  GC gc = XCreateGC(display, xwindow, 0, nullptr);
  if (gc == nullptr) {
    return;
  }
  x_ = std::make_unique<Connection>(display, xwindow, gc, attributes);
}

bool X11SurfaceUpdates::Put(const SDL_Surface& surface, const SDL_Rect& area) {
  SDL_Rect whole{0, 0, surface.w, surface.h};
  SDL_Rect shown{};
  // Clipping keeps XPutImage within the surface's pixels; an area wholly outside them returns
  // false.
  if (x_ == nullptr || surface.format->BytesPerPixel != 4 ||
      SDL_IntersectRect(&area, &whole, &shown) != SDL_TRUE) {
    return false;
  }
  // The limit is 131072 bytes: 640 x 51 pixels take 130560 and go, 640 x 52 take 133120 and do
  // not.
  if (static_cast<long>(shown.w) * shown.h * 4 > kLargestUpdateBytes) {
    return false;
  }
  XImage* image = x_->ImageOf(surface);
  if (image == nullptr) {
    return false;
  }
  XPutImage(x_->display, x_->window, x_->gc, image, shown.x, shown.y, shown.x, shown.y,
            static_cast<unsigned>(shown.w), static_cast<unsigned>(shown.h));
  // XPutImage may only fill Xlib's buffer; the flush sends it without asking for an answer.
  XFlush(x_->display);
  return true;
}

#else

struct X11SurfaceUpdates::Connection {};

X11SurfaceUpdates::X11SurfaceUpdates(SDL_Window* window) {
  (void)window;
}

bool X11SurfaceUpdates::Put(const SDL_Surface& surface, const SDL_Rect& area) {
  (void)surface;
  (void)area;
  return false;
}

#endif

// Defined where Connection is complete, as unique_ptr needs to delete it. In an X11 build that
// calls XFreeGC, so the display must still be open.
X11SurfaceUpdates::~X11SurfaceUpdates() = default;

} // namespace gh
