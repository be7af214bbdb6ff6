// The desktop window's implementation: icon, title bar, placing its frame, fullscreen and back.
// SPDX-License-Identifier: MIT
#include "host/sdl/DesktopWindow.h"

#include <algorithm>

namespace gh {

// Dresses and places an SDL window: the free functions set its icon, word its title and convert
// between the place of its frame and that of its inside, which is what SDL deals in. DesktopWindow
// builds on them and keeps two records of size and frame place: one taken on going fullscreen, to
// come back to, and one of the last ordinary state, which State reports. A passing message is held
// with its end time and reaches the title bar through UpdateTitle.
void SetWindowIcon(SDL_Window* window, const SdlIcon& icon) {
  if (icon.rgba == nullptr) {
    return;
  }
  // SDL only reads the pixels here; it copies them for the window.
  SDL_Surface* picture =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba), icon.width,
                                         icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (picture != nullptr) {
    SDL_SetWindowIcon(window, picture);
    SDL_FreeSurface(picture);
  }
}

std::string WindowTitle(std::string_view name, bool paused, std::string_view message) {
  std::string title(name);
  if (paused) {
    title += " - paused";
  }
  if (!message.empty()) {
    title += " - ";
    // A title is one line: the message's lines one after the other.
    for (const char c : message) {
      // "a" and "b" on two lines become "a; b".
      title += c == '\n' ? std::string("; ") : std::string(1, c);
    }
  }
  return title;
}

ScreenBox UsableArea(int display) {
  SDL_Rect usable{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(display, &usable);
  return {usable.x, usable.y, usable.w, usable.h};
}

std::optional<FrameBorders> KnownFrame(SDL_Window* window) {
  FrameBorders frame;
  if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0 ||
      frame == FrameBorders{}) {
    return std::nullopt;
  }
  return frame;
}

// With a border of 4 on the left and 30 on top, an inside at (104, 130) gives (100, 100).
// PlaceFrame adds the same borders back, so a window saved and restored does not creep across the
// screen.
SDL_Point FramePlace(SDL_Window* window) {
  SDL_Point place{};
  SDL_GetWindowPosition(window, &place.x, &place.y);
  if (const std::optional<FrameBorders> frame = KnownFrame(window)) {
    place.x -= frame->left;
    place.y -= frame->top;
  }
  return place;
}

WindowPlace PlaceFrame(SDL_Window* window, const WindowWish& wish, int display) {
  const std::optional<FrameBorders> frame = KnownFrame(window);
  // An unknown frame counts as the allowance when fitting the window to the screen, but as nothing
  // when the position is set below.
  const WindowPlace place = PlaceWindow(wish, UsableArea(display), frame.value_or(kFrameAllowance));
  // The size goes first, because SDL centres a window by the size it has at that moment.
  SDL_SetWindowSize(window, place.width, place.height);
  if (place.x && place.y) {
    const FrameBorders inside = frame.value_or(FrameBorders{});
    SDL_SetWindowPosition(window, *place.x + inside.left, *place.y + inside.top);
  } else {
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                          SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  }
  return place;
}

std::string HeldFileMessage(std::string_view fileName, HeldFileWait why) {
  return std::string(why == HeldFileWait::ToSave ? "Saving... " : "Reading... ") +
         std::string(fileName) + " is in use by another program";
}

std::string StandInMessage(std::string_view fileName, std::string_view standInName) {
  return std::string(fileName) + " is in use: the best score is kept in " +
         std::string(standInName);
}

DesktopWindow::DesktopWindow(SDL_Window* window, const SdlHostOptions& options)
    : window_(window), windowedWidth_(options.windowWidth), windowedHeight_(options.windowHeight),
      normalWidth_(options.windowWidth), normalHeight_(options.windowHeight), name_(options.title),
      title_(SDL_GetWindowTitle(window)) {
  if (options.windowX && options.windowY) {
    // A fullscreen start comes back to the place remembered, and keeps it till then.
    windowedPlace_ = SDL_Point{*options.windowX, *options.windowY};
    normalPlace_ = windowedPlace_;
  }
  // An ordinary window replaces the options' values with its real ones; one that starts
  // fullscreen, maximised or minimised keeps them.
  TrackPlace();
}

void DesktopWindow::TrackPlace() {
  if ((SDL_GetWindowFlags(window_) &
       (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) != 0) {
    return;
  }
  SDL_GetWindowSize(window_, &normalWidth_, &normalHeight_);
  // The place of the frame, which the next start puts back where this one was left.
  normalPlace_ = FramePlace(window_);
}

bool DesktopWindow::fullscreen() const {
  // SDL's desktop fullscreen flag contains this bit, so the test holds for both kinds of
  // fullscreen.
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void DesktopWindow::ToggleFullscreen() {
  if (!fullscreen()) {
    // Size and place must be read before the switch, after which SDL would report those of the
    // fullscreen window.
    windowedPlace_ = FramePlace(window_);
    SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  // Asked while still fullscreen, so that the window returns on the display it filled; SDL's -1
  // for a failure becomes display 0.
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  SDL_SetWindowFullscreen(window_, 0);
  // Window managers do not all put a window back where it was; this does, with its frame
  // (which a fullscreen start has not had yet) on the screen.
  WindowWish wish{windowedWidth_, windowedHeight_, {}, {}};
  if (windowedPlace_) {
    wish.x = windowedPlace_->x;
    wish.y = windowedPlace_->y;
  }
  PlaceFrame(window_, wish, display);
}

// While the window is fullscreen or maximised, the size and place are still those of its last
// ordinary state, next to the flags that tell how it looks now.
SdlWindowState DesktopWindow::State() const {
  SdlWindowState state;
  const Uint32 flags = SDL_GetWindowFlags(window_);
  state.fullscreen = fullscreen();
  state.maximised = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  state.windowWidth = normalWidth_;
  state.windowHeight = normalHeight_;
  if (normalPlace_) {
    state.windowX = normalPlace_->x;
    state.windowY = normalPlace_->y;
  }
  return state;
}

void DesktopWindow::ShowMessage(std::string message, TimePoint now,
                                std::chrono::steady_clock::duration lasting) {
  message_ = std::move(message);
  messageEnds_ = now + lasting;
}

void DesktopWindow::ExpireMessage(TimePoint now) {
  if (!message_.empty() && now >= messageEnds_) {
    message_.clear();
  }
}

void DesktopWindow::UpdateTitle(bool paused, TimePoint now, std::string_view lasting) {
  // Done before the title is put together, so that a message whose time is up gives way to the
  // lasting text in this same call.
  ExpireMessage(now);
  std::string title = WindowTitle(name_, paused, message_.empty() ? lasting : message_);
  // The window system is troubled only when the text differs from the last one set.
  if (title != title_) {
    title_ = std::move(title);
    SDL_SetWindowTitle(window_, title_.c_str());
  }
}

std::optional<std::chrono::steady_clock::duration>
DesktopWindow::TimeToNextTitle(TimePoint now) const {
  if (message_.empty()) {
    return std::nullopt;
  }
  // A message ending at 10 s leaves 0.75 s at 9.25 s, and zero rather than a negative time at 11
  // s.
  return messageEnds_ > now ? messageEnds_ - now : std::chrono::steady_clock::duration::zero();
}

} // namespace gh
