// F1's help panel over the picture: its lines for the room there is, and their drawing.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include <SDL.h>

#include "host/sdl/Scaling.h"
#include "host/sdl/SdlHostOptions.h"

namespace gh {

// What F1 (or a game controller's Back button) shows over the picture until the next key: the
// window's keys, the replays' keys and the two folders, in lines of at most `columns`
// characters, with blank lines between its parts where `rows` leave room for them. A folder
// too long for a line of its own is shortened in its middle, so that at the smallest window
// (38 columns and 14 rows) it all still fits.
std::vector<std::string> HelpLines(const HelpFolders& folders, int columns, int rows);

// The lines of the panel that fit a picture box, at the message line's scale.
std::vector<std::string> HelpLinesFor(const PictureBox& box, const HelpFolders& folders);

// Draws the panel over the middle of the picture, in the message line's glyphs and scale on a
// darkened band (only the window shows it, never the emulated screen); returns the band.
SDL_Rect DrawHelp(SDL_Surface& target, const PictureBox& box, const HelpFolders& folders);

} // namespace gh
