// The picture scaled by the nearest pixel.
// SPDX-License-Identifier: MIT
#include "replay/export/ScaledPicture.h"

#include <algorithm>

namespace gh {
namespace {

// The source pixel nearest to the centre of target pixel `at`, as the window takes it.
int Nearest(int at, int sourceSize, int targetSize) {
  // The centre is at + 1/2, doubled here to stay in whole numbers. From 320 to 640, targets 0 and
  // 1 take source 0 and target 2 takes 1600 / 1280 = 1. The 64-bit product keeps large sizes from
  // overflowing.
  return static_cast<int>((2LL * at + 1) * sourceSize / (2LL * targetSize));
}

} // namespace

ScaledPicture::ScaledPicture(int scale)
    : width_(kWidth * scale), height_(kHeight * scale),
      indexes_(static_cast<std::size_t>(width_) * height_, 0) {}

std::pair<int, int> ScaledPicture::Draw(const FrameView& frame, bool whole) {
  // An unusable frame leaves the picture as it was and reports no rows.
  if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0) {
    return {0, 0};
  }
  // The first usable frame always comes through here, as the kept size starts at 0. A new size
  // makes the old column table and rows meaningless, so everything is drawn.
  if (frame.width != frameWidth_ || frame.height != frameHeight_) {
    frameWidth_ = frame.width;
    frameHeight_ = frame.height;
    fromColumn_.resize(static_cast<std::size_t>(width_));
    for (int x = 0; x < width_; ++x) {
      fromColumn_[static_cast<std::size_t>(x)] = Nearest(x, frame.width, width_);
    }
    whole = true;
  }
  palette_ = *frame.palette;
  const int changedBegin = whole ? 0 : std::max(0, frame.changedBegin);
  const int changedEnd = whole ? frame.height : std::min(frame.height, frame.changedEnd);
  // An empty range until a row is drawn. The rows counted are the target's: if only row 10 of 200
  // changed, a 480-row picture returns {24, 26}.
  int first = height_, last = 0;
  for (int y = 0; y < height_; ++y) {
    const int source = Nearest(y, frame.height, height_);
    if (source < changedBegin || source >= changedEnd) {
      continue;
    }
    first = std::min(first, y);
    last = y + 1;
    const std::uint8_t* from = frame.pixels + static_cast<std::size_t>(source) * frame.width;
    std::uint8_t* to = indexes_.data() + static_cast<std::size_t>(y) * width_;
    // At equal widths each column maps to itself, so the row is copied whole.
    if (width_ == frame.width) {
      std::copy(from, from + width_, to);
    } else {
      for (int x = 0; x < width_; ++x) {
        to[x] = from[fromColumn_[static_cast<std::size_t>(x)]];
      }
    }
  }
  return first < last ? std::pair{first, last} : std::pair{0, 0};
}

} // namespace gh
