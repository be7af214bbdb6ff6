#pragma once

#include <string_view>

#include <SDL.h>

#include "host/sdl/Scaling.h"

namespace gh {

// The scale of the message line for a picture box: one for every 480 rows of the picture,
// so that it grows with the picture as the console's own text does.
int MessageScale(const PictureBox& box);

// Draws a passing message over the picture, in its top-left corner: white text in the
// console's 8 x 16 glyphs, enlarged by MessageScale, on a darkened band. Only the window
// shows it: it is drawn on the window's surface, never into the emulated screen. Returns the
// band's rectangle.
SDL_Rect DrawMessage(SDL_Surface& target, const PictureBox& box, std::string_view text);

} // namespace gh
