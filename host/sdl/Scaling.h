// The picture's scaling modes, its 640 x 480 size, and its box in a window of any size.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace gh {

// How the picture is enlarged to sizes that are no whole multiple of it.
enum class ScalingMode : std::uint8_t {
  // Each pixel an integer number of times as often as it fits (the default): a nearest
  // prescale to the largest whole multiple, then linear to the final size, so that every
  // stroke keeps one width and only its edges are softened, by about a pixel.
  Sharp,
  // Each window pixel from the nearest frame pixel: strokes of uneven width.
  Nearest,
  // The largest whole multiple that fits, black around it.
  Integer,
};

// The picture the player sees: both display modes fill a 4:3 screen of 640 x 480.
inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 480;

struct PictureBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureBox&) const = default;
};

// Where the picture goes in a window of the given size, centred with black around it:
// the largest 4:3 box, or with integer scaling the picture at the largest whole multiple
// that fits (the 4:3 box again when not even one fits).
PictureBox FitPicture(int windowWidth, int windowHeight, bool integerScale);

} // namespace gh
