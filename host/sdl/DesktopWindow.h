#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <SDL.h>

#include "host/sdl/SdlHostOptions.h"

namespace gh {

// The title bar's text: the program's name, whether it is paused, and a passing message.
std::string WindowTitle(std::string_view name, bool paused, std::string_view message);

// What the desktop window does besides showing the picture: fullscreen and back to the
// window's old size and place, and the title bar with a message for a while.
class DesktopWindow {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kMessageTime{2};

  // The window stays the caller's; options give its size out of fullscreen.
  DesktopWindow(SDL_Window* window, const SdlHostOptions& options);

  // Desktop fullscreen, or back to the size and place the window had before it.
  void ToggleFullscreen();
  SdlWindowState State() const;
  // Notes the window's size and place after it changed, unless it is fullscreen or
  // maximised: those are what it comes back to, and what the next start opens with.
  void TrackPlace();

  // Says something in the title bar for kMessageTime.
  void ShowMessage(std::string message, TimePoint now);
  // Sets the title as it should be now (the message gone once its time is up).
  void UpdateTitle(bool paused, TimePoint now);
  // Lets the message go once its time is up.
  void ExpireMessage(TimePoint now);
  // The passing message; empty when there is none.
  const std::string& message() const { return message_; }
  bool fullscreen() const;
  // How long until the title has to change again; none when it stays.
  std::optional<std::chrono::steady_clock::duration> TimeToNextTitle(TimePoint now) const;

private:
  SDL_Window* window_;
  // Where the window was out of fullscreen; no place when it started fullscreen.
  int windowedWidth_;
  int windowedHeight_;
  std::optional<SDL_Point> windowedPlace_;
  // Its last size and place when neither fullscreen nor maximised.
  int normalWidth_ = 0, normalHeight_ = 0;
  std::optional<SDL_Point> normalPlace_;
  std::string message_;
  TimePoint messageEnds_{};
  std::string name_; // what the title bar says first
  std::string title_;
};

} // namespace gh
