// The window's drawing: the last frame scaled onto its surface, the message and help over it.
// SPDX-License-Identifier: MIT
#include "host/sdl/WindowDrawing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "host/sdl/MessageLine.h"

namespace gh {
namespace {

// Whether the stretcher can draw on the target (32-bit colour, as windows have).
bool Stretchable(const SDL_Surface& source, const SDL_Surface& target) {
  return target.format->BytesPerPixel == 4 && source.format->palette != nullptr;
}

// Colours frame rows first..last onto a 32-bit target with its top left at `at`, as SDL's
// blit does, and returns the target's area whose pixels changed (empty when none did).
SDL_Rect ColourRows(const SDL_Surface& frame, SDL_Surface& target, SDL_Point at, int first,
                    int last, const std::array<std::uint32_t, 256>& colours) {
  int begin = frame.w, end = 0;
  for (int y = first; y <= last; ++y) {
    const auto* from = static_cast<const std::uint8_t*>(frame.pixels) + y * frame.pitch;
    auto* to = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target.pixels) +
                                                (at.y + y) * target.pitch) +
               at.x;
    for (int x = 0; x < frame.w; ++x) {
      const std::uint32_t colour = colours[from[x]];
      if (to[x] != colour) {
        to[x] = colour;
        begin = std::min(begin, x);
        end = std::max(end, x + 1);
      }
    }
  }
  if (begin >= end) {
    return SDL_Rect{};
  }
  return SDL_Rect{at.x + begin, at.y + first, end - begin, last - first + 1};
}

} // namespace

WindowDrawing::WindowDrawing(SDL_Window* window, ScalingMode scaling)
    : window_(window), scaling_(scaling), updates_(window) {}

WindowDrawing::~WindowDrawing() {
  picture_.Release();
  if (frame_ != nullptr) {
    SDL_FreeSurface(frame_);
  }
  if (offscreen_ != nullptr) {
    SDL_FreeSurface(offscreen_);
  }
}

SDL_Surface* WindowDrawing::Target() {
  if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
    return surface;
  }
  int width = 0, height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  if (offscreen_ != nullptr && (offscreen_->w != width || offscreen_->h != height)) {
    SDL_FreeSurface(offscreen_);
    offscreen_ = nullptr;
  }
  if (offscreen_ == nullptr) {
    offscreen_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_XRGB8888);
  }
  return offscreen_;
}

const SDL_Surface* WindowDrawing::ShownSurface() const {
  if (offscreen_ != nullptr) {
    return offscreen_;
  }
  return SDL_GetWindowSurface(window_);
}

// Copied where the window shows the frame as it stands, stretched where it enlarges it, at
// every scaling; a message or a note over the picture is drawn again with the whole picture.
bool WindowDrawing::RedrawRows(int first, int last) {
  SDL_Surface* target = Target();
  if (target == nullptr) {
    return true;
  }
  const PictureBox fit = FitPicture(target->w, target->h, IntegerScaling());
  if (!messageShown_.empty() || !note_.empty() || helpShown_) {
    return false; // a text over the picture is drawn again with the whole picture
  }
  SDL_Rect to{fit.x, fit.y + first, frame_->w, last - first + 1};
  if (fit.width == frame_->w && fit.height == frame_->h) {
    if (Stretchable(*frame_, *target) && !SDL_MUSTLOCK(target)) {
      // Only the pixels that changed go to the window: a move changes a cell or two of a row.
      to = ColourRows(*frame_, *target, SDL_Point{fit.x, fit.y}, first, last, ColoursOn(*target));
    } else {
      SDL_Rect from{0, first, frame_->w, last - first + 1};
      SDL_BlitSurface(frame_, &from, target, &to);
    }
  } else if (!IntegerScaling() && Stretchable(*frame_, *target)) {
    SDL_Rect box{fit.x, fit.y, fit.width, fit.height};
    const auto [top, bottom] = stretcher_.Draw(*frame_, *target, box, scaling_, first, last);
    to = SDL_Rect{fit.x, fit.y + top, fit.width, bottom - top};
  } else if (IntegerScaling() && Stretchable(*frame_, *target)) {
    to = RedrawIntegerRows(*target, fit, first, last);
  } else {
    return false;
  }
  if (target != offscreen_ && to.h > 0 && !updates_.Put(*target, to)) {
    SDL_UpdateWindowSurfaceRects(window_, &to, 1);
  }
  return true;
}

// With integer scaling: the rows of the 640 x 480 picture (made from the frame at every
// present) that frame rows first..last make, drawn again, and the window rows showing
// them; returns those window rows.
SDL_Rect WindowDrawing::RedrawIntegerRows(SDL_Surface& target, const PictureBox& fit, int first,
                                          int last) {
  SDL_Surface* source = picture_.FromRows(frame_, first, last);
  if (source == nullptr) {
    return SDL_Rect{};
  }
  const RowSpan rows = source == frame_ ? RowSpan{first, last + 1}
                                        : ScaledRows(first, last, frame_->h, kPictureHeight);
  SDL_Rect box{fit.x, fit.y, fit.width, fit.height};
  if (fit.width == source->w && fit.height == source->h) {
    SDL_Rect from{0, rows.begin, source->w, rows.end - rows.begin};
    SDL_Rect to{fit.x, fit.y + rows.begin, fit.width, rows.end - rows.begin};
    SDL_BlitSurface(source, &from, &target, &to);
    return to;
  }
  const auto [top, bottom] =
      stretcher_.Draw(*source, target, box, ScalingMode::Nearest, rows.begin, rows.end - 1);
  return SDL_Rect{fit.x, fit.y + top, fit.width, bottom - top};
}

const std::array<std::uint32_t, 256>& WindowDrawing::ColoursOn(const SDL_Surface& target) {
  if (coloursFormat_ != target.format->format) {
    targetColours_ = PaletteIn(*frame_, *target.format);
    coloursFormat_ = target.format->format;
  }
  return targetColours_;
}

void WindowDrawing::Redraw(const std::string& message, const HelpFolders* help) {
  if (frame_ == nullptr) {
    return;
  }
  SDL_Surface* target = Target();
  if (target == nullptr) {
    return;
  }
  const PictureBox fit = FitPicture(target->w, target->h, IntegerScaling());
  // Integer scaling multiplies the 640 x 480 picture, whichever mode made it.
  SDL_Surface* source = IntegerScaling() ? picture_.From(frame_) : frame_;
  if (source == nullptr) {
    return;
  }
  SDL_Rect box{fit.x, fit.y, fit.width, fit.height};
  if (box.w != target->w || box.h != target->h) {
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
  }
  if (box.w == source->w && box.h == source->h) {
    SDL_BlitSurface(source, nullptr, target, &box);
  } else if (Stretchable(*source, *target)) {
    stretcher_.Draw(*source, *target, box, IntegerScaling() ? ScalingMode::Nearest : scaling_);
  } else {
    StretchIndexed(*source, *target, box);
  }
  messageShown_ = message;
  if (!note_.empty()) {
    DrawNote(*target, fit, note_);
  }
  if (!messageShown_.empty()) {
    DrawMessage(*target, fit, messageShown_);
  }
  helpShown_ = help != nullptr;
  if (help != nullptr) {
    DrawHelp(*target, fit, *help);
  }
  if (target != offscreen_) {
    SDL_UpdateWindowSurface(window_);
  }
}

void WindowDrawing::Present(const FrameView& view, const std::string& message,
                            const HelpFolders* help) {
  if (view.pixels == nullptr) {
    return;
  }
  // The frame is drawn from the sender's pixels, which stay in place until the next frame:
  // a frame from other pixels, or of another size, is drawn whole.
  const bool fresh = frame_ == nullptr || frame_->pixels != view.pixels ||
                     frame_->w != view.width || frame_->h != view.height;
  if (fresh) {
    if (frame_ != nullptr) {
      SDL_FreeSurface(frame_);
    }
    // SDL only reads these pixels; the surface never writes them.
    frame_ = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(view.pixels), view.width,
                                                view.height, 8, view.width, SDL_PIXELFORMAT_INDEX8);
    if (frame_ == nullptr) {
      return;
    }
  }
  SDL_Color colours[256];
  for (int i = 0; i < 256; ++i) {
    const Rgb& c = (*view.palette)[i];
    colours[i] = SDL_Color{c.r, c.g, c.b, SDL_ALPHA_OPAQUE};
  }
  SDL_Palette& palette = *frame_->format->palette;
  const bool samePalette = !fresh && std::memcmp(palette.colors, colours, sizeof colours) == 0;
  if (!samePalette) {
    SDL_SetPaletteColors(&palette, colours, 0, 256);
    coloursFormat_ = SDL_PIXELFORMAT_UNKNOWN;
  }
  // Only the rows the sender says may have changed are drawn again.
  const int first = std::clamp(view.changedBegin, 0, view.height);
  const int end = std::clamp(view.changedEnd, first, view.height);
  if (samePalette && (first == end || RedrawRows(first, end - 1))) {
    return;
  }
  Redraw(message, help);
}

std::optional<Rgb> WindowDrawing::PixelShown(int x, int y) const {
  const SDL_Surface* surface = ShownSurface();
  if (frame_ == nullptr || surface == nullptr || x < 0 || y < 0 || x >= surface->w ||
      y >= surface->h) {
    return std::nullopt;
  }
  const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
  Uint32 value = 0;
  const std::uint8_t* pixel = row + x * surface->format->BytesPerPixel;
  switch (surface->format->BytesPerPixel) {
  case 1: value = *pixel; break;
  case 2: value = *reinterpret_cast<const Uint16*>(pixel); break;
  case 3: value = pixel[0] | (pixel[1] << 8) | (pixel[2] << 16); break;
  default: value = *reinterpret_cast<const Uint32*>(pixel); break;
  }
  Rgb colour;
  SDL_GetRGB(value, surface->format, &colour.r, &colour.g, &colour.b);
  return colour;
}

} // namespace gh
