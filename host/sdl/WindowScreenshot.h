// F12's screenshot of the window's picture at 640 x 480, and the folder it goes to.
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <SDL.h>

#include "host/sdl/Picture.h"
#include "host/sdl/Scaling.h"
#include "host/sdl/Screenshot.h"
#include "host/sdl/WindowDrawing.h"

namespace gh {

// Where F12 saves: the folder asked for, or "screenshots" in the current directory.
std::filesystem::path ScreenshotFolder(const std::filesystem::path& asked);

// The picture as the window shows it at 640 x 480, in colour: stretched as the scaling
// stretches it (a 320 x 200 frame smoothed by the sharp scaling, by the nearest pixel
// otherwise). None when no surface can be made for it.
std::optional<RgbPicture> PictureAt640x480(SDL_Surface& frame, ScalingMode scaling,
                                           PictureSurface& picture);

// F12: the picture shown now saved into the folder. Returns what the window says of it
// ("screenshot glimmerhunter-0001.png", or "screenshot not saved" with the reason on
// standard error); none when nothing has been shown yet.
std::optional<std::string> TakeScreenshot(WindowDrawing& drawing,
                                          const std::filesystem::path& folder);

} // namespace gh
