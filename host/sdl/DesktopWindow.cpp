/*
 * Looks after a window's geometry and its title bar. Two sets of sizes and places are kept apart:
 * the normal ones, which TrackPlace refreshes and State reports, and the windowed ones, which
 * ToggleFullscreen notes on the way in and restores on the way out. ShowMessage only stores a text
 * and its end; the title bar changes at the next UpdateTitle, and TimeToNextTitle tells a waiting
 * caller when that is due.
 */
#include "host/sdl/DesktopWindow.h"

namespace gh {

std::string WindowTitle(std::string_view name, bool paused, std::string_view message) {
  std::string title(name);
  if (paused) {
    title += " - paused";
  }
  if (!message.empty()) {
    title += " - ";
    title += message;
  }
  return title;
}

DesktopWindow::DesktopWindow(SDL_Window* window, const SdlHostOptions& options)
    : window_(window), windowedWidth_(options.windowWidth), windowedHeight_(options.windowHeight),
      normalWidth_(options.windowWidth), normalHeight_(options.windowHeight), name_(options.title),
      title_(SDL_GetWindowTitle(window)) {
  // A place needs both coordinates; one alone is ignored.
  if (options.windowX && options.windowY) {
    normalPlace_ = SDL_Point{*options.windowX, *options.windowY};
  }
  TrackPlace();
}

void DesktopWindow::TrackPlace() {
  // A minimised window is left out too, so the last normal size and place stay as they were.
  if ((SDL_GetWindowFlags(window_) &
       (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) != 0) {
    return;
  }
  SDL_GetWindowSize(window_, &normalWidth_, &normalHeight_);
  SDL_Point place{};
  SDL_GetWindowPosition(window_, &place.x, &place.y);
  // The place of the window manager's frame: a window asked for at a place is framed there,
  // so the next start opens exactly where this one was left.
  int top = 0, left = 0, bottom = 0, right = 0;
  // With a left border of 4 and a title bar of 30, contents at (104, 130) are noted as (100, 100).
  // Where the borders cannot be had, the contents' own place is kept.
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0) {
    place.x -= left;
    place.y -= top;
  }
  normalPlace_ = place;
}

bool DesktopWindow::fullscreen() const {
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void DesktopWindow::ToggleFullscreen() {
  if (!fullscreen()) {
    // Read before the switch, since afterwards the window would report its fullscreen geometry.
    SDL_Point place{};
    SDL_GetWindowPosition(window_, &place.x, &place.y);
    windowedPlace_ = place;
    SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  SDL_SetWindowFullscreen(window_, 0);
  // Window managers do not all put a window back where it was; this does.
  SDL_SetWindowSize(window_, windowedWidth_, windowedHeight_);
  if (windowedPlace_) {
    SDL_SetWindowPosition(window_, windowedPlace_->x, windowedPlace_->y);
  } else {
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
}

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

void DesktopWindow::ShowMessage(std::string message, TimePoint now) {
  message_ = std::move(message);
  messageEnds_ = now + kMessageTime;
}

void DesktopWindow::ExpireMessage(TimePoint now) {
  if (!message_.empty() && now >= messageEnds_) {
    message_.clear();
  }
}

void DesktopWindow::UpdateTitle(bool paused, TimePoint now) {
  ExpireMessage(now);
  std::string title = WindowTitle(name_, paused, message_);
  // Compares with the title last set, so calling this often costs no needless call to the window
  // system.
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
  // A message past its end but not yet cleared gives zero, never a negative wait.
  return messageEnds_ > now ? messageEnds_ - now : std::chrono::steady_clock::duration::zero();
}

} // namespace gh
