// The 640 x 480 picture of a frame, nearest-pixel rows and stretching, and its RGB pixels.
// SPDX-License-Identifier: MIT
#include "host/sdl/Picture.h"

#include "host/sdl/Scaling.h"
#include "host/sdl/Stretch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace gh {
namespace {

// The source pixel nearest to the centre of target pixel `at`, as SDL's scaling takes it.
int Nearest(int at, int sourceSize, int targetSize) {
  // The centre (at + 0.5) * sourceSize / targetSize, doubled to stay in whole numbers. From 200
  // rows to 480, target rows 2 to 4 give 1000, 1400 and 1800 over 960, so all show source row 1.
  return (2 * at + 1) * sourceSize / (2 * targetSize);
}

} // namespace

RowSpan ScaledRows(int first, int last, int sourceHeight, int targetHeight) {
  // Nearest grows with the row, so the rows showing first..last lie together.
  RowSpan rows{targetHeight, targetHeight};
  // A start at or just before the first matching row, which spares a walk from the top. For source
  // row 1 of 200 in 480 it is 1; the loops then step to begin 2 and end 5.
  int y = std::max(0, first * targetHeight / sourceHeight - 1);
  while (y < targetHeight && Nearest(y, sourceHeight, targetHeight) < first) {
    ++y;
  }
  rows.begin = y;
  while (y < targetHeight && Nearest(y, sourceHeight, targetHeight) <= last) {
    ++y;
  }
  rows.end = y;
  return rows;
}

SDL_Surface* PictureSurface::From(SDL_Surface* frame) {
  return FromRows(frame, 0, frame->h - 1);
}

SDL_Surface* PictureSurface::FromRows(SDL_Surface* frame, int first, int last) {
  // The caller gets its own frame back here, not a copy; in the other cases the surface belongs to
  // this object and the next call draws over it.
  if (frame->w == kPictureWidth && frame->h == kPictureHeight) {
    return frame;
  }
  // Made once and kept until Release, so rows outside first..last still hold what earlier calls
  // drew.
  if (stretched_ == nullptr) {
    stretched_ = SDL_CreateRGBSurfaceWithFormat(0, kPictureWidth, kPictureHeight,
                                                frame->format->BitsPerPixel, frame->format->format);
    if (stretched_ == nullptr) {
      return nullptr;
    }
  }
  // Without a palette SDL can scale by itself, and the whole picture is redrawn whatever rows were
  // asked for.
  if (frame->format->palette == nullptr) {
    SDL_BlitScaled(frame, nullptr, stretched_, nullptr);
    return stretched_;
  }
  // SDL does not scale between surfaces of colour indexes: the nearest pixel by hand, as
  // SDL would take it.
  SDL_SetPaletteColors(stretched_->format->palette, frame->format->palette->colors, 0,
                       frame->format->palette->ncolors);
  const RowSpan rows = ScaledRows(first, last, frame->h, kPictureHeight);
  for (int y = rows.begin; y < rows.end; ++y) {
    const auto* from = static_cast<const std::uint8_t*>(frame->pixels) +
                       Nearest(y, frame->h, kPictureHeight) * frame->pitch;
    auto* to = static_cast<std::uint8_t*>(stretched_->pixels) + y * stretched_->pitch;
    for (int x = 0; x < kPictureWidth; ++x) {
      to[x] = from[Nearest(x, frame->w, kPictureWidth)];
    }
  }
  return stretched_;
}

void PictureSurface::Release() {
  if (stretched_ != nullptr) {
    SDL_FreeSurface(stretched_);
    // Lets a later call make the surface anew and keeps the destructor from freeing it twice.
    stretched_ = nullptr;
  }
}

void StretchIndexed(SDL_Surface& frame, SDL_Surface& target, const SDL_Rect& box) {
  if (target.format->BytesPerPixel != 4 || frame.format->palette == nullptr) {
    // Not the usual 32-bit window: the frame in the window's format first, then SDL scales.
    if (SDL_Surface* converted = SDL_ConvertSurface(&frame, target.format, 0)) {
      // SDL writes the clipped rectangle back into the one it is given, so it gets a copy of the
      // const box.
      SDL_Rect place = box;
      SDL_BlitScaled(converted, nullptr, &target, &place);
      SDL_FreeSurface(converted);
    }
    return;
  }
  const std::array<std::uint32_t, 256> colours = PaletteIn(frame, *target.format);
  std::vector<int> fromColumn(static_cast<std::size_t>(box.w));
  for (int x = 0; x < box.w; ++x) {
    // The column mapping is the same in every row, so its divisions are done once per column
    // instead of once per pixel.
    fromColumn[static_cast<std::size_t>(x)] = Nearest(x, frame.w, box.w);
  }
  SDL_LockSurface(&target);
  for (int y = 0; y < box.h; ++y) {
    const auto* from =
        static_cast<const std::uint8_t*>(frame.pixels) + Nearest(y, frame.h, box.h) * frame.pitch;
    // The pitch counts bytes, so the row is found before the cast and box.x, in pixels, is added
    // after it. Nothing clips here: the box must lie within the target.
    auto* to = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target.pixels) +
                                                (box.y + y) * target.pitch) +
               box.x;
    for (int x = 0; x < box.w; ++x) {
      to[x] = colours[from[fromColumn[static_cast<std::size_t>(x)]]];
    }
  }
  SDL_UnlockSurface(&target);
}

RgbPicture RgbOf(SDL_Surface* surface) {
  RgbPicture picture;
  picture.width = surface->w;
  picture.height = surface->h;
  // Three bytes a pixel with no padding between rows, unlike the surface, whose rows are a pitch
  // apart.
  picture.rgb.resize(static_cast<std::size_t>(surface->w) * surface->h * 3);
  std::uint8_t* out = picture.rgb.data();
  SDL_LockSurface(surface);
  const int bytesPerPixel = surface->format->BytesPerPixel;
  for (int y = 0; y < surface->h; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < surface->w; ++x, out += 3) {
      Uint32 value = 0;
      // Copies just the pixel's own bytes into the zeroed value, so the read needs no alignment
      // and does not run past the last pixel.
      SDL_memcpy(&value, row + x * bytesPerPixel, bytesPerPixel);
      // For an indexed surface the value is a colour index, which SDL looks up in the palette.
      SDL_GetRGB(value, surface->format, &out[0], &out[1], &out[2]);
    }
  }
  SDL_UnlockSurface(surface);
  return picture;
}

} // namespace gh
