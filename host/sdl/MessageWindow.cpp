// The program's own message window, for a start that fails.
// SPDX-License-Identifier: MIT
#include "host/sdl/MessageWindow.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <SDL.h>

#include "host/sdl/DesktopWindow.h"
#include "host/sdl/Diagnostics.h"
#include "host/sdl/MessageFont.h"
#include "host/sdl/MessageLine.h"
#include "host/sdl/SdlLibrary.h"

namespace gh {
namespace {

// The most characters of a line, the space around the text and the button's size, in
// pixels of the 8 x 16 glyphs.
constexpr int kColumns = 64;
constexpr int kMargin = 16;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 28;
constexpr std::string_view kButtonText = "OK";

// Where everything goes, in window pixels from the top-left corner. It is computed once, before
// the window exists, then shared by Draw and Dismisses, so the button drawn is the area that takes
// the click.
struct Layout {
  std::vector<std::string> lines;
  int width = 0;
  int height = 0;
  SDL_Rect button{};
};

Layout LayOut(std::string_view text) {
  Layout layout;
  layout.lines = WrapText(text, kColumns);
  std::size_t longest = 0;
  for (const std::string& line : layout.lines) {
    longest = std::max(longest, line.size());
  }
  // A single line of 16 characters needs 128 pixels, so the minimum of 240 applies and the window
  // is 272 wide; the button then lies at 96, 48 and the height is 92.
  layout.width =
      std::max(static_cast<int>(longest) * kMessageGlyphWidth, 3 * kButtonWidth) + 2 * kMargin;
  const int textHeight = static_cast<int>(layout.lines.size()) * kMessageGlyphHeight;
  layout.button = SDL_Rect{(layout.width - kButtonWidth) / 2, kMargin + textHeight + kMargin,
                           kButtonWidth, kButtonHeight};
  layout.height = layout.button.y + kButtonHeight + kMargin;
  return layout;
}

void Draw(SDL_Window* window, const Layout& layout) {
  // Fetched anew for each drawing, because SDL invalidates a window's surface when its size
  // changes. The window owns it, so it is not freed here.
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) {
    return;
  }
  const SDL_PixelFormat* format = surface->format;
  const Uint32 text = SDL_MapRGB(format, 255, 255, 255);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(format, 32, 32, 40));
  for (std::size_t i = 0; i < layout.lines.size(); ++i) {
    DrawText(*surface, kMargin, kMargin + static_cast<int>(i) * kMessageGlyphHeight,
             layout.lines[i], 1, text);
  }
  const SDL_Rect& button = layout.button;
  SDL_FillRect(surface, &button, text);
  // Filling a smaller rectangle over the white one leaves a border two pixels wide.
  const SDL_Rect inside{button.x + 2, button.y + 2, button.w - 4, button.h - 4};
  SDL_FillRect(surface, &inside, SDL_MapRGB(format, 64, 64, 80));
  DrawText(*surface,
           button.x + (button.w - static_cast<int>(kButtonText.size()) * kMessageGlyphWidth) / 2,
           button.y + (button.h - kMessageGlyphHeight) / 2, kButtonText, 1, text);
  SDL_UpdateWindowSurface(window);
}

bool Dismisses(const SDL_Event& event, const Layout& layout) {
  switch (event.type) {
  case SDL_QUIT: return true;
  case SDL_WINDOWEVENT: return event.window.event == SDL_WINDOWEVENT_CLOSE;
  case SDL_KEYDOWN:
    switch (event.key.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_ESCAPE:
    case SDLK_SPACE: return true;
    default: return false;
    }
  case SDL_MOUSEBUTTONUP: {
    const SDL_Point at{event.button.x, event.button.y};
    // The release decides, wherever the button went down.
    return event.button.button == SDL_BUTTON_LEFT && SDL_PointInRect(&at, &layout.button);
  }
  default: return false;
  }
}

// Whether the video driver shows its windows to anyone.
bool DriverShows() {
  // Null while no video driver is initialised, so this is asked after SDL_InitSubSystem.
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::string_view(driver) != "dummy" &&
         std::string_view(driver) != "offscreen";
}

} // namespace

// Blocks until the window is dismissed. False means that no window came up, so the caller can
// report the text another way; true means that one was created, even if drawing it failed. SDL
// counts the starts of a subsystem, so each return after a successful SDL_InitSubSystem needs its
// own SDL_QuitSubSystem.
bool ShowMessageWindow(const std::string& title, std::string_view text, const SdlIcon& icon) {
  if (std::string unavailable; !SdlAvailable(unavailable)) {
    return false;
  }
  // Has to be set before the window's surface is first fetched; it keeps that surface off SDL's
  // 3D-accelerated path.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  int initialised = 0;
  {
    StandardErrorFilter quiet;
    initialised = SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  if (initialised != 0) {
    return false;
  }
  const Layout layout = LayOut(text);
  SDL_Window* window = nullptr;
  // A driver that shows nothing leaves the window null and takes the same way out as a failed
  // creation; waiting there would hang with nobody to press OK.
  if (DriverShows()) {
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              layout.width, layout.height, 0);
  }
  if (window == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SetWindowIcon(window, icon);
  SDL_RaiseWindow(window);
  Draw(window, layout);
  SDL_Event event;
  // SDL_WaitEvent returns 0 on an error, which ends the loop too.
  while (SDL_WaitEvent(&event) != 0 && !Dismisses(event, layout)) {
    if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
      Draw(window, layout);
    }
  }
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

} // namespace gh
