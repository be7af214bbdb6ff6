// SPDX-License-Identifier: MIT
#pragma once

// What the tests read of the desktop host's window, and the resize they make as a user would:
// none of it is the program's.

#include <optional>
#include <string>

#include <SDL.h>

#include "host/Host.h"
#include "host/sdl/SdlHost.h"
#include "host/sdl/WindowDrawing.h"

namespace gh {

struct SdlHostProbe {
  // The colour now shown at a point of the window (window pixels), or none when the point
  // lies outside it or nothing has been presented yet.
  static std::optional<Rgb> PixelShown(const SdlHost& host, int x, int y) {
    return host.drawing().PixelShown(x, y);
  }
  // The window's size in pixels.
  static int Width(const SdlHost& host) {
    int width = 0, height = 0;
    SDL_GetWindowSize(host.window(), &width, &height);
    return width;
  }
  static int Height(const SdlHost& host) {
    int width = 0, height = 0;
    SDL_GetWindowSize(host.window(), &width, &height);
    return height;
  }
  // A change of the window's size as a user's resize would make.
  static void Resize(SdlHost& host, int width, int height) {
    SDL_SetWindowSize(host.window(), width, height);
  }
  // What the title bar says.
  static std::string Title(const SdlHost& host) { return SDL_GetWindowTitle(host.window()); }
};

} // namespace gh
