// The emulated display in the window, at the scaling asked, with message, note and help.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <SDL.h>

#include "host/Host.h"
#include "host/sdl/HelpPanel.h"
#include "host/sdl/Picture.h"
#include "host/sdl/Scaling.h"
#include "host/sdl/Stretch.h"
#include "host/sdl/x11/X11Window.h"

namespace gh {

// The emulated display in the window: the last frame at its own resolution, drawn on the
// window's own surface (or a stand-in of its size when the video driver offers none) at the
// scaling asked for, with a message and the program's note over the picture, and the help
// panel over those.
class WindowDrawing {
public:
  // The window stays the caller's.
  WindowDrawing(SDL_Window* window, ScalingMode scaling);
  ~WindowDrawing();
  WindowDrawing(const WindowDrawing&) = delete;
  WindowDrawing& operator=(const WindowDrawing&) = delete;

  // Takes a new frame, and draws from its pixels until the next one (an expose draws them
  // again). Only the rows the frame names as changed are drawn again where the window
  // allows; otherwise the whole window is, with `message` and the help over it.
  void Present(const FrameView& view, const std::string& message,
               const HelpFolders* help = nullptr);
  // Draws the whole window again from the last frame, with `message` over the picture
  // (empty for none) and the help panel naming these folders (none when null).
  void Redraw(const std::string& message, const HelpFolders* help = nullptr);
  // The message drawn over the picture now (empty for none).
  const std::string& messageShown() const { return messageShown_; }
  // The program's note, drawn in the picture's bottom-left corner from the next whole
  // redraw on, with every one after it.
  void SetNote(std::string note) { note_ = std::move(note); }
  // Whether the help panel is drawn over the picture now.
  bool helpShown() const { return helpShown_; }

  // The last frame as colour indexes with its palette; null before the first.
  SDL_Surface* frame() const { return frame_; }
  // The last frame at 640 x 480, as the window shows it at that size.
  PictureSurface& picture() { return picture_; }
  ScalingMode scaling() const { return scaling_; }
  // The colour shown at a point of the window; none outside it or before the first frame.
  std::optional<Rgb> PixelShown(int x, int y) const;

private:
  // The surface the picture is drawn on: the window's own, or the stand-in of the
  // window's size.
  SDL_Surface* Target();
  const SDL_Surface* ShownSurface() const;
  bool IntegerScaling() const { return scaling_ == ScalingMode::Integer; }
  // Draws rows first..last of the frame again, and only the window rows that show them;
  // false when only a whole redraw will do.
  bool RedrawRows(int first, int last);
  // The frame's palette in the target's pixel values, made again when either changes.
  const std::array<std::uint32_t, 256>& ColoursOn(const SDL_Surface& target);
  SDL_Rect RedrawIntegerRows(SDL_Surface& target, const PictureBox& fit, int first, int last);

  SDL_Window* window_;
  ScalingMode scaling_;
  // The last frame at its own resolution: the sender's pixels (no copy of them), as colour
  // indexes with its palette (the blit to the window colours them); redrawn on resize and
  // expose.
  SDL_Surface* frame_ = nullptr;
  // Stands in for the window surface when the video driver offers none.
  SDL_Surface* offscreen_ = nullptr;
  // The frame at 640 x 480, for integer scaling and screenshots.
  PictureSurface picture_;
  FrameStretcher stretcher_;
  // Changed rows shown without waiting for the X server, where the window is an X11 one.
  X11SurfaceUpdates updates_;
  std::array<std::uint32_t, 256> targetColours_{};
  Uint32 coloursFormat_ = SDL_PIXELFORMAT_UNKNOWN; // the target's, for targetColours_
  std::string messageShown_;
  std::string note_;
  bool helpShown_ = false;
};

} // namespace gh
