// An X11 window's small changes sent through Xlib itself (built with GH_XLIB).
// SPDX-License-Identifier: MIT
#include "host/sdl/x11/X11Window.h"

#include <algorithm>

#include <SDL_syswm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gh {
namespace {

bool X11InfoOf(SDL_Window* window, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
         info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr;
}

} // namespace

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
  if (x_ == nullptr || surface.format->BytesPerPixel != 4 ||
      SDL_IntersectRect(&area, &whole, &shown) != SDL_TRUE) {
    return false;
  }
  if (static_cast<long>(shown.w) * shown.h * 4 > kLargestUpdateBytes) {
    return false;
  }
  XImage* image = x_->ImageOf(surface);
  if (image == nullptr) {
    return false;
  }
  XPutImage(x_->display, x_->window, x_->gc, image, shown.x, shown.y, shown.x, shown.y,
            static_cast<unsigned>(shown.w), static_cast<unsigned>(shown.h));
  XFlush(x_->display);
  return true;
}

X11SurfaceUpdates::~X11SurfaceUpdates() = default;

} // namespace gh
