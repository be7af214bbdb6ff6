// Where the picture goes in a window: the largest 4:3 box, or the largest whole multiple.
// SPDX-License-Identifier: MIT
#include "host/sdl/Scaling.h"

#include <algorithm>

namespace gh {

PictureBox FitPicture(int windowWidth, int windowHeight, bool integerScale) {
  PictureBox box{0, 0, windowWidth, windowHeight};
  // Whole division, the tighter side deciding: 1920 x 1080 gives min(3, 2) = 2, so 1280 x 960 at
  // 320, 60.
  const int multiple = std::min(windowWidth / kPictureWidth, windowHeight / kPictureHeight);
  if (integerScale && multiple >= 1) {
    box.width = kPictureWidth * multiple;
    box.height = kPictureHeight * multiple;
  } else if (windowWidth * 3 > windowHeight * 4) {
    box.width = windowHeight * 4 / 3;
  } else {
    box.height = windowWidth * 3 / 4;
  }
  box.x = (windowWidth - box.width) / 2;
  box.y = (windowHeight - box.height) / 2;
  return box;
}

} // namespace gh
