/*
 * Draws a line of text on a dark band over a picture, sized in whole steps from the picture's
 * height: the band is cut to the surface, then darkened or blacked out, and the glyphs go on top.
 */
#include "host/sdl/MessageLine.h"

#include <algorithm>
#include <cstdint>

#include "host/sdl/MessageFont.h"

namespace gh {

int MessageScale(const PictureBox& box) {
  // 960 rows give 2 and 700 give 1; the lower bound keeps a picture under 480 rows from scaling
  // the text to nothing.
  return std::max(1, box.height / kPictureHeight);
}

SDL_Rect DrawMessage(SDL_Surface& target, const PictureBox& box, std::string_view text) {
  const int scale = MessageScale(box);
  const int padding = 4 * scale;
  SDL_Rect band{box.x + 8 * scale, box.y + 8 * scale,
                static_cast<int>(text.size()) * kMessageGlyphWidth * scale + 2 * padding,
                kMessageGlyphHeight * scale + 2 * padding};
  SDL_Rect clip{0, 0, target.w, target.h};
  // The darkening loop writes pixels directly, so the band must lie within the surface.
  SDL_IntersectRect(&band, &clip, &band);
  if (band.w <= 0 || band.h <= 0) {
    return band;
  }
  SDL_LockSurface(&target);
  const bool darkens = target.format->BytesPerPixel == 4 && target.format->Amask == 0;
  if (darkens) {
    // A quarter of the picture's light shows through the band.
    for (int y = band.y; y < band.y + band.h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target.pixels) +
                                                   y * target.pitch);
      for (int x = band.x; x < band.x + band.w; ++x) {
        // Each byte is divided by four; the mask clears the bits shifted in from its neighbour, so
        // 0x00FF8040 becomes 0x003F2010.
        row[x] = (row[x] >> 2) & 0x3F3F3F3F;
      }
    }
  }
  SDL_UnlockSurface(&target);
  if (!darkens) {
    SDL_FillRect(&target, &band, SDL_MapRGB(target.format, 0, 0, 0));
  }
  const Uint32 white = SDL_MapRGB(target.format, 255, 255, 255);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t* glyph = MessageGlyph(text[i]);
    const int left = band.x + padding + static_cast<int>(i) * kMessageGlyphWidth * scale;
    for (int row = 0; row < kMessageGlyphHeight; ++row) {
      for (int column = 0; column < kMessageGlyphWidth; ++column) {
        if ((glyph[row] & (0x80 >> column)) != 0) {
          // One glyph pixel becomes a square of scale by scale; SDL_FillRect clips what runs over
          // the edge.
          SDL_Rect dot{left + column * scale, band.y + padding + row * scale, scale, scale};
          SDL_FillRect(&target, &dot, white);
        }
      }
    }
  }
  return band;
}

} // namespace gh
