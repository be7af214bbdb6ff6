// The window's own text over the picture: its scale, line wrapping, glyph drawing and shade.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

#include "host/sdl/Scaling.h"

namespace gh {

// The scale of the message line for a picture box: one for every 480 rows of the picture,
// so that it grows with the picture as the console's own text does.
int MessageScale(const PictureBox& box);

// The lines a text takes at most `columns` characters wide: broken at its line ends, and a
// line too long after its last blank (or path separator) that fits; a word longer than a
// line is cut. Always at least one column.
std::vector<std::string> WrapText(std::string_view text, int columns);

// Draws one line of text in the message font, its top-left corner at x, y, each glyph's
// pixel a square of `scale`, in a colour of the target's format.
void DrawText(SDL_Surface& target, int x, int y, std::string_view text, int scale,
              std::uint32_t colour);

// Darkens a band of the target so that a quarter of the picture's light shows through (black
// where the surface has no 32-bit pixels), as under the message; returns the band as it lies
// on the target.
SDL_Rect ShadeBand(SDL_Surface& target, SDL_Rect band);

// Draws a passing message over the picture, in its top-left corner: white text in the
// console's 8 x 16 glyphs, enlarged by MessageScale, on a darkened band, in as many lines as
// it has (and as the picture's width makes of it); a character beyond ASCII shows as '?'. Only the
// window shows it: it is drawn on the window's surface, never into the emulated screen. Returns the
// band's rectangle.
SDL_Rect DrawMessage(SDL_Surface& target, const PictureBox& box, std::string_view text);

// Draws the program's note the same way in the picture's bottom-left corner.
SDL_Rect DrawNote(SDL_Surface& target, const PictureBox& box, std::string_view text);

} // namespace gh
