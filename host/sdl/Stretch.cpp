// The stretcher's implementation: the taps of each scaling and indexed frames drawn by them.
// SPDX-License-Identifier: MIT
#include "host/sdl/Stretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gh {
namespace {

// The frame pixel nearest to the centre of window pixel `at`, as SDL's scaling takes it.
int Nearest(int at, int source, int target) {
  // Doubling both sides keeps the half-pixel centre in whole numbers: with 320 onto 640, window
  // pixel 3 gives 7 * 320 / 1280 = 1.
  return (2 * at + 1) * source / (2 * target);
}

// a and b mixed, `next` out of 256 of b, each 8-bit channel of the 32-bit colours apart.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t next) {
  const std::uint32_t keep = 256 - next;
  // Red and blue share one sum: the weights add up to 256, so a channel reaches at most 255 * 256
  // and blue cannot carry into red.
  const std::uint32_t redBlue = ((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * next) >> 8;
  const std::uint32_t green = ((a & 0x00FF00u) * keep + (b & 0x00FF00u) * next) >> 8;
  return (redBlue & 0xFF00FFu) | (green & 0x00FF00u) | (a & 0xFF000000u);
}

} // namespace

std::vector<StretchTap> StretchTaps(int source, int target, ScalingMode mode) {
  std::vector<StretchTap> taps(static_cast<std::size_t>(std::max(target, 0)));
  if (source <= 0 || target <= 0) {
    return taps;
  }
  if (mode != ScalingMode::Sharp) {
    for (int at = 0; at < target; ++at) {
      taps[static_cast<std::size_t>(at)].from = Nearest(at, source, target);
    }
    return taps;
  }
  const int k = std::max(1, target / source);
  const long long prescaled = static_cast<long long>(source) * k;
  for (int at = 0; at < target; ++at) {
    // The window pixel's centre in the prescaled picture, in 1/256ths of its pixels, less
    // half a pixel: the place between the two prescaled pixels it is mixed from.
    const long long place = ((2LL * at + 1) * prescaled * 256) / (2LL * target) - 128;
    // An edge pixel's centre can fall outside the prescaled picture (-26 for pixel 0 of 320 onto
    // 800); clamped, it takes the edge pixel unmixed.
    const long long clamped = std::clamp<long long>(place, 0, (prescaled - 1) * 256);
    const long long pixel = clamped / 256;
    const long long nextPixel = std::min(pixel + 1, prescaled - 1);
    StretchTap& tap = taps[static_cast<std::size_t>(at)];
    // For 320 onto 800, k is 2: window pixel 2 has place 384, halfway from copy 1 to copy 2, so it
    // mixes frame pixels 0 and 1 equally, while window pixel 1 stays unmixed.
    tap.from = static_cast<int>(pixel / k);
    // Within one frame pixel's prescaled copies the two are the same colour.
    if (nextPixel / k != pixel / k) {
      tap.next = static_cast<std::uint16_t>(clamped % 256);
    }
  }
  return taps;
}

void FrameStretcher::Prepare(const SDL_Surface& frame, const SDL_Rect& box, ScalingMode mode) {
  if (frame.w != frameWidth_ || frame.h != frameHeight_ || box.w != boxWidth_ ||
      box.h != boxHeight_ || mode != mode_) {
    frameWidth_ = frame.w;
    frameHeight_ = frame.h;
    boxWidth_ = box.w;
    boxHeight_ = box.h;
    mode_ = mode;
    columns_ = StretchTaps(frame.w, box.w, mode);
    rows_ = StretchTaps(frame.h, box.h, mode);
    for (auto& line : lines_) {
      line.assign(static_cast<std::size_t>(box.w), 0);
    }
  }
  lineRow_[0] = lineRow_[1] = -1; // the palette or the frame may have changed
}

const std::vector<std::uint32_t>& FrameStretcher::Line(const SDL_Surface& frame, int row,
                                                       int slot) {
  for (int i = 0; i < 2; ++i) {
    if (lineRow_[i] == row) {
      return lines_[i];
    }
  }
  std::vector<std::uint32_t>& line = lines_[slot];
  lineRow_[slot] = row;
  const auto* pixels = static_cast<const std::uint8_t*>(frame.pixels) + row * frame.pitch;
  const std::size_t width = line.size();
  const int lastColumn = frame.w - 1;
  for (std::size_t x = 0; x < width; ++x) {
    const StretchTap tap = columns_[x];
    const std::uint32_t colour = colours_[pixels[tap.from]];
    line[x] = tap.next == 0
                  ? colour
                  : Mix(colour, colours_[pixels[std::min(tap.from + 1, lastColumn)]], tap.next);
  }
  return line;
}

std::array<std::uint32_t, 256> PaletteIn(const SDL_Surface& frame, const SDL_PixelFormat& format) {
  std::array<std::uint32_t, 256> colours{};
  const SDL_Palette& palette = *frame.format->palette;
  for (int i = 0; i < palette.ncolors && i < 256; ++i) {
    const SDL_Color& c = palette.colors[i];
    colours[static_cast<std::size_t>(i)] = SDL_MapRGB(&format, c.r, c.g, c.b);
  }
  return colours;
}

std::pair<int, int> FrameStretcher::Draw(const SDL_Surface& frame, SDL_Surface& target,
                                         const SDL_Rect& box, ScalingMode mode, int first,
                                         int last) {
  Prepare(frame, box, mode);
  colours_ = PaletteIn(frame, *target.format);
  const bool all = first < 0;
  const int lastRow = frame.h - 1;
  int drawnFrom = box.h, drawnTo = 0;
  SDL_LockSurface(&target);
  for (int y = 0; y < box.h; ++y) {
    const StretchTap tap = rows_[static_cast<std::size_t>(y)];
    // A window row counts as showing both frame rows it mixes, so a change in frame row 5 also
    // redraws those blended from 4 and 5.
    const int below = tap.next == 0 ? tap.from : std::min(tap.from + 1, lastRow);
    if (!all && (below < first || tap.from > last)) {
      continue;
    }
    auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target.pixels) +
                                                 (box.y + y) * target.pitch) +
                box.x;
    const std::vector<std::uint32_t>& upper = Line(frame, tap.from, 0);
    if (tap.next == 0) {
      std::memcpy(out, upper.data(), upper.size() * sizeof(std::uint32_t));
    } else {
      // The lower row goes to the slot the upper one is not in, or it would overwrite it; further
      // down the box, this lower line can then be found again as the upper one.
      const std::vector<std::uint32_t>& lower = Line(frame, below, &upper == &lines_[0] ? 1 : 0);
      for (std::size_t x = 0; x < upper.size(); ++x) {
        out[x] = Mix(upper[x], lower[x], tap.next);
      }
    }
    drawnFrom = std::min(drawnFrom, y);
    drawnTo = y + 1;
  }
  SDL_UnlockSurface(&target);
  // Taps never move backwards, so the drawn rows form one unbroken span.
  return drawnFrom < drawnTo ? std::pair(drawnFrom, drawnTo) : std::pair(0, 0);
}

} // namespace gh
