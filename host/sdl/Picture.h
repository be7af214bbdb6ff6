// The picture as the player sees it at 640 x 480, and nearest-pixel scaling of indexed frames.
// SPDX-License-Identifier: MIT
#pragma once

#include <SDL.h>

#include "host/sdl/Screenshot.h"

namespace gh {

// The picture as the player sees it at 640 x 480: a 640 x 480 frame as it stands, a
// 320 x 200 one stretched to 4:3 by the nearest pixel, exactly as the window shows it at
// that size. Frames and picture are colour indexes with the frame's palette.
class PictureSurface {
public:
  PictureSurface() = default;
  ~PictureSurface() { Release(); }
  PictureSurface(const PictureSurface&) = delete;
  PictureSurface& operator=(const PictureSurface&) = delete;

  // The frame at 640 x 480 (the frame itself when it has that size); null when no surface
  // can be made.
  SDL_Surface* From(SDL_Surface* frame);
  // The same, where only frame rows first..last changed since the picture was last made
  // from it: only the picture rows they make are drawn again.
  SDL_Surface* FromRows(SDL_Surface* frame, int first, int last);
  void Release();

private:
  SDL_Surface* stretched_ = nullptr;
};

// Rows of a picture scaled by the nearest pixel, begin..end-1.
struct RowSpan {
  int begin = 0, end = 0;
  bool operator==(const RowSpan&) const = default;
};

// The rows of a picture `targetHeight` high, scaled by the nearest pixel from one
// `sourceHeight` high, that show source rows first..last.
RowSpan ScaledRows(int first, int last, int sourceHeight, int targetHeight);

// Draws a frame of colour indexes into the box of a target in colour, each target pixel
// from the nearest frame pixel (SDL scales only between surfaces of one pixel format).
void StretchIndexed(SDL_Surface& frame, SDL_Surface& target, const SDL_Rect& box);

// A surface's pixels as red, green and blue.
RgbPicture RgbOf(SDL_Surface* surface);

} // namespace gh
