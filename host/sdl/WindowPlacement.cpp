#include "host/sdl/WindowPlacement.h"

#include <algorithm>

#include "host/sdl/Scaling.h"

namespace gh {

WindowPlace PlaceWindow(const WindowWish& wish, const ScreenBox& usable) {
  WindowPlace place;
  const int roomWidth = std::max(kMinWindowWidth, usable.width - kFrameSides);
  const int roomHeight = std::max(kMinWindowHeight, usable.height - kFrameAllowance);
  // A side not remembered takes the first start's: the largest whole multiple that fits.
  const int multiple =
      std::max(1, std::min(std::min(usable.width * 2 / 3, roomWidth) / kPictureWidth,
                           roomHeight / kPictureHeight));
  place.width = wish.width > 0 ? std::clamp(wish.width, kMinWindowWidth, roomWidth)
                               : kPictureWidth * multiple;
  place.height = wish.height > 0 ? std::clamp(wish.height, kMinWindowHeight, roomHeight)
                                 : kPictureHeight * multiple;
  if (wish.x && wish.y) {
    // Onto the screen, the top left corner first where the window is larger than it.
    place.x = std::max(usable.x, std::min(*wish.x, usable.x + roomWidth - place.width));
    place.y = std::max(usable.y, std::min(*wish.y, usable.y + roomHeight - place.height));
  }
  return place;
}

} // namespace gh
