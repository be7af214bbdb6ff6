// The window's size and place on the desktop: screen boxes, frame borders and the placing.
// SPDX-License-Identifier: MIT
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

// The frame around the window's inside: its title bar and borders, in pixels on each side.
struct FrameBorders {
  int top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const FrameBorders&) const = default;
};
// Room left for a frame whose size is not known yet (on X11 until the window manager has
// framed the window): 16 pixels across and 64 down.
inline constexpr FrameBorders kFrameAllowance{48, 8, 16, 8};

// The window a start asks for: the size of its inside when one is remembered (0 for none:
// a first start) and the place of its frame's top left corner when one is.
struct WindowWish {
  int width = 0, height = 0;
  std::optional<int> x, y;
};

// Where and how large the window opens on a screen whose usable area (without panels) is
// `usable`, in a frame of `frame`: the size remembered, no smaller than the least size and
// with its frame no larger than the screen, or on a first start the largest whole multiple
// of 640 x 480 that fits comfortably (at most two thirds of the screen's width, with room
// for the frame); its frame at the place remembered, moved onto the screen, title bar and
// borders included, where it would lie off it; centred (no place) otherwise.
struct WindowPlace {
  int width = 0, height = 0;
  std::optional<int> x, y; // the frame's top left corner
  bool operator==(const WindowPlace&) const = default;
};
WindowPlace PlaceWindow(const WindowWish& wish, const ScreenBox& usable,
                        const FrameBorders& frame = kFrameAllowance);

} // namespace gh
