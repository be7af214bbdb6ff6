// An indexed frame stretched into the window by nearest or sharp taps, its tables kept.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <SDL.h>

#include "host/sdl/Scaling.h"

namespace gh {

// One window column's or row's place in the frame: the frame pixel it takes, and how much
// of the next one is mixed in (out of 256; 0 for none).
struct StretchTap {
  int from = 0;
  std::uint16_t next = 0;
  bool operator==(const StretchTap&) const = default;
};

// The taps of `target` window pixels showing `source` frame pixels. Nearest: the frame pixel
// under each window pixel's centre. Sharp: the frame prescaled by the nearest method to the
// largest whole multiple k that fits (at least 1), then sampled linearly at each window
// pixel's centre; where k times the frame equals the target, that is the nearest method.
std::vector<StretchTap> StretchTaps(int source, int target, ScalingMode mode);

// The colours of an indexed frame's palette as pixels of `format` (black past its end).
std::array<std::uint32_t, 256> PaletteIn(const SDL_Surface& frame, const SDL_PixelFormat& format);

// Draws a frame of colour indexes into a box of a 32-bit target, by the taps of the mode,
// and keeps the tables and the lines it works with from one frame to the next.
class FrameStretcher {
public:
  // Draws the window rows of the box that show frame rows first..last (each from 0; all
  // rows when first is negative). Returns the first and one past the last box row drawn,
  // relative to the box (equal when none was).
  std::pair<int, int> Draw(const SDL_Surface& frame, SDL_Surface& target, const SDL_Rect& box,
                           ScalingMode mode, int first = -1, int last = -1);

private:
  void Prepare(const SDL_Surface& frame, const SDL_Rect& box, ScalingMode mode);
  // Frame row `row` stretched across the box, in the target's colours.
  const std::vector<std::uint32_t>& Line(const SDL_Surface& frame, int row, int slot);

  int frameWidth_ = 0, frameHeight_ = 0, boxWidth_ = 0, boxHeight_ = 0;
  ScalingMode mode_ = ScalingMode::Sharp;
  std::vector<StretchTap> columns_, rows_;
  std::array<std::uint32_t, 256> colours_{};
  // Two stretched frame rows, the ones the last window row was mixed from.
  std::vector<std::uint32_t> lines_[2];
  int lineRow_[2] = {-1, -1};
};

} // namespace gh
