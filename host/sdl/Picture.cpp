#include "host/sdl/Picture.h"

#include "host/sdl/Scaling.h"

namespace gh {

SDL_Surface* PictureSurface::From(SDL_Surface* frame) {
  if (frame->w == kPictureWidth && frame->h == kPictureHeight) {
    return frame;
  }
  if (stretched_ == nullptr) {
    stretched_ =
        SDL_CreateRGBSurfaceWithFormat(0, kPictureWidth, kPictureHeight, 32, frame->format->format);
    if (stretched_ == nullptr) {
      return nullptr;
    }
  }
  SDL_BlitScaled(frame, nullptr, stretched_, nullptr);
  return stretched_;
}

void PictureSurface::Release() {
  if (stretched_ != nullptr) {
    SDL_FreeSurface(stretched_);
    stretched_ = nullptr;
  }
}

RgbPicture RgbOf(SDL_Surface* surface) {
  RgbPicture picture;
  picture.width = surface->w;
  picture.height = surface->h;
  picture.rgb.resize(static_cast<std::size_t>(surface->w) * surface->h * 3);
  std::uint8_t* out = picture.rgb.data();
  SDL_LockSurface(surface);
  const int bytesPerPixel = surface->format->BytesPerPixel;
  for (int y = 0; y < surface->h; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < surface->w; ++x, out += 3) {
      Uint32 value = 0;
      SDL_memcpy(&value, row + x * bytesPerPixel, bytesPerPixel);
      SDL_GetRGB(value, surface->format, &out[0], &out[1], &out[2]);
    }
  }
  SDL_UnlockSurface(surface);
  return picture;
}

} // namespace gh
