// The desktop window besides its picture: icon, title, frame placing, fullscreen, messages.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <SDL.h>

#include "host/HeldFiles.h"
#include "host/sdl/SdlHostOptions.h"
#include "host/sdl/WindowPlacement.h"

namespace gh {

// Gives the window the icon; none for an icon without pixels.
void SetWindowIcon(SDL_Window* window, const SdlIcon& icon);

// The title bar's text: the program's name, whether it is paused, and a passing message (its
// lines apart by "; ").
std::string WindowTitle(std::string_view name, bool paused, std::string_view message);

// The usable area of a display (without panels); 1024 x 768 when SDL cannot tell.
ScreenBox UsableArea(int display);
// The window's frame as the system knows it now; none while it knows of none (on X11 until
// the window manager has framed the window; a fullscreen window on Windows).
std::optional<FrameBorders> KnownFrame(SDL_Window* window);
// Where the window's frame is: its top left corner (the window's own place when no frame is
// known).
SDL_Point FramePlace(SDL_Window* window);
// Gives the window the size wished and puts its frame at the place wished, both brought
// onto the usable area of the display with the frame as it is now (the allowance when it is
// not known); centred when no place is wished. SDL places a window's inside: inside the
// frame where the frame is known, and where it is not the window manager frames the window
// at the place itself. Returns the size and place given.
WindowPlace PlaceFrame(SDL_Window* window, const WindowWish& wish, int display);

// What the window says while a file call waits for another program that holds the file, and
// once the file's stand-in has taken what the file should (host/HeldFiles.h).
std::string HeldFileMessage(std::string_view fileName, HeldFileWait why);
std::string StandInMessage(std::string_view fileName, std::string_view standInName);

// What the desktop window does besides showing the picture: fullscreen and back to the
// window's old size and place, and the title bar with a message for a while.
class DesktopWindow {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kMessageTime{2};
  // How long what the window has to say at the start stays (problems of the settings file,
  // no sound device): long enough to be read once.
  static constexpr std::chrono::seconds kStartMessageTime{6};

  // The window stays the caller's; options give its size and its frame's place out of
  // fullscreen, as it was placed on the screen.
  DesktopWindow(SDL_Window* window, const SdlHostOptions& options);

  // Desktop fullscreen, or back to the size and place the window had before it.
  void ToggleFullscreen();
  SdlWindowState State() const;
  // Notes the window's size and place after it changed, unless it is fullscreen or
  // maximised: those are what it comes back to, and what the next start opens with.
  void TrackPlace();

  // Says something in the title bar for kMessageTime, or as long as given.
  void ShowMessage(std::string message, TimePoint now,
                   std::chrono::steady_clock::duration lasting = kMessageTime);
  // Sets the title as it should be now (the message gone once its time is up); `lasting` is
  // said while no passing message is.
  void UpdateTitle(bool paused, TimePoint now, std::string_view lasting = {});
  // Lets the message go once its time is up.
  void ExpireMessage(TimePoint now);
  // The passing message; empty when there is none.
  const std::string& message() const { return message_; }
  bool fullscreen() const;
  // How long until the title has to change again; none when it stays.
  std::optional<std::chrono::steady_clock::duration> TimeToNextTitle(TimePoint now) const;

private:
  SDL_Window* window_;
  // Where the window's frame was out of fullscreen (at a fullscreen start the place
  // remembered); no place when none was.
  int windowedWidth_;
  int windowedHeight_;
  std::optional<SDL_Point> windowedPlace_;
  // Its last size and frame place when neither fullscreen nor maximised.
  int normalWidth_ = 0, normalHeight_ = 0;
  std::optional<SDL_Point> normalPlace_;
  std::string message_;
  TimePoint messageEnds_{};
  std::string name_; // what the title bar says first
  std::string title_;
};

} // namespace gh
