#pragma once

#include <optional>

namespace gh {

// A rectangle of the desktop, in screen pixels.
struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenBox&) const = default;
};

// The smallest window the picture is shown in; smaller ones are not worth playing in.
inline constexpr int kMinWindowWidth = 320;
inline constexpr int kMinWindowHeight = 240;
// Room left for the window manager's frame and title bar, across and down.
inline constexpr int kFrameSides = 16;
inline constexpr int kFrameAllowance = 64;

// The window a start asks for: its size when one is remembered (0 for none: a first start)
// and its place when one is.
struct WindowWish {
  int width = 0, height = 0;
  std::optional<int> x, y;
};

// Where and how large the window opens on a screen whose usable area (without panels) is
// `usable`: the size remembered, no smaller than the least size and no larger than the
// screen, or on a first start the largest whole multiple of 640 x 480 that fits comfortably
// (at most two thirds of the screen's width, with room for the frame); at the place
// remembered, moved onto the screen where it would lie off it; centred (no place) otherwise.
struct WindowPlace {
  int width = 0, height = 0;
  std::optional<int> x, y;
  bool operator==(const WindowPlace&) const = default;
};
WindowPlace PlaceWindow(const WindowWish& wish, const ScreenBox& usable);

} // namespace gh
