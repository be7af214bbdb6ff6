// F12: the picture shown now, at 640 x 480 as the window stretches it, saved as a PNG.
// SPDX-License-Identifier: MIT
#include "host/sdl/WindowScreenshot.h"

#include "host/sdl/Diagnostics.h"
#include "host/sdl/Stretch.h"

namespace gh {
namespace {

// Where F12 saves when no folder is given.
const char* const kDefaultScreenshotFolder = "screenshots";

} // namespace

// Turns the last frame into a 640 x 480 RGB picture and saves it. TakeScreenshot takes the frame,
// scaling and picture surface from the drawing, has PictureAt640x480 make the picture, and turns
// the outcome into a line of text for the window.
std::filesystem::path ScreenshotFolder(const std::filesystem::path& asked) {
  return asked.empty() ? std::filesystem::path(kDefaultScreenshotFolder) : asked;
}

std::optional<RgbPicture> PictureAt640x480(SDL_Surface& frame, ScalingMode scaling,
                                           PictureSurface& picture) {
  // Only a sharp-scaled frame of another width, such as 320, needs the stretcher; the rest go
  // through the picture surface, which is not freed here.
  if (scaling != ScalingMode::Sharp || frame.w == kPictureWidth) {
    SDL_Surface* shown = picture.From(&frame);
    return shown != nullptr ? std::optional(RgbOf(shown)) : std::nullopt;
  }
  SDL_Surface* shown = SDL_CreateRGBSurfaceWithFormat(0, kPictureWidth, kPictureHeight, 32,
                                                      SDL_PIXELFORMAT_XRGB8888);
  if (shown == nullptr) {
    return std::nullopt;
  }
  FrameStretcher{}.Draw(frame, *shown, SDL_Rect{0, 0, kPictureWidth, kPictureHeight},
                        ScalingMode::Sharp);
  // The pixels must be read out before their surface is freed.
  RgbPicture rgb = RgbOf(shown);
  SDL_FreeSurface(shown);
  return rgb;
}

std::optional<std::string> TakeScreenshot(WindowDrawing& drawing,
                                          const std::filesystem::path& folder) {
  if (drawing.frame() == nullptr) {
    return std::nullopt; // nothing shown yet
  }
  const std::optional<RgbPicture> shown =
      PictureAt640x480(*drawing.frame(), drawing.scaling(), drawing.picture());
  if (!shown) {
    return std::nullopt;
  }
  std::string failure;
  // A failed save still returns text, so an empty result means there was no picture to save.
  if (auto saved = SaveScreenshot(folder, *shown, failure)) {
    return "screenshot " + saved->filename().string();
  }
  Diagnose("screenshot not saved: " + failure);
  return "screenshot not saved";
}

} // namespace gh
