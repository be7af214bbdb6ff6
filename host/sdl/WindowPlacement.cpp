// Where and how large the window opens on the usable area of a screen, its frame included.
// SPDX-License-Identifier: MIT
#include "host/sdl/WindowPlacement.h"

#include <algorithm>

#include "host/sdl/Scaling.h"

namespace gh {

WindowPlace PlaceWindow(const WindowWish& wish, const ScreenBox& usable,
                        const FrameBorders& frame) {
  WindowPlace place;
  const int across = frame.left + frame.right;
  const int down = frame.top + frame.bottom;
  const int roomWidth = std::max(kMinWindowWidth, usable.width - across);
  const int roomHeight = std::max(kMinWindowHeight, usable.height - down);
  // A side not remembered takes the first start's: the largest whole multiple that fits.
  const int multiple =
      std::max(1, std::min(std::min(usable.width * 2 / 3, roomWidth) / kPictureWidth,
                           roomHeight / kPictureHeight));
  place.width = wish.width > 0 ? std::clamp(wish.width, kMinWindowWidth, roomWidth)
                               : kPictureWidth * multiple;
  place.height = wish.height > 0 ? std::clamp(wish.height, kMinWindowHeight, roomHeight)
                                 : kPictureHeight * multiple;
  if (wish.x && wish.y) {
    // The frame onto the screen, its top left corner first where it is larger than the screen.
    place.x = std::max(usable.x, std::min(*wish.x, usable.x + usable.width - across - place.width));
    place.y = std::max(usable.y, std::min(*wish.y, usable.y + usable.height - down - place.height));
  }
  return place;
}

} // namespace gh
