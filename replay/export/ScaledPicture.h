// The emulated display's picture as the window shows it, at a whole multiple of 640 x 480.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/Host.h"

namespace gh {

// Colour indexes of the picture, 640 x 480 times the scale, each from the frame's pixel
// nearest to its centre (as the window takes it), with the frame's palette.
class ScaledPicture {
public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  explicit ScaledPicture(int scale);

  // Draws the frame's changed rows again (all of them after a change of size, or with
  // `whole`). Returns the picture rows [first, second) that were drawn.
  std::pair<int, int> Draw(const FrameView& frame, bool whole = false);

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& indexes() const { return indexes_; }
  const std::array<Rgb, 256>& palette() const { return palette_; }

private:
  int width_, height_;
  int frameWidth_ = 0, frameHeight_ = 0;
  std::vector<std::uint8_t> indexes_;
  std::array<Rgb, 256> palette_{};
  std::vector<int> fromColumn_;
};

} // namespace gh
