// The window's own text over the picture: the passing message and the program's note.
// SPDX-License-Identifier: MIT
#include "host/sdl/MessageLine.h"

#include <algorithm>
#include <cstdint>

#include "host/sdl/MessageFont.h"

namespace gh {
namespace {

// Draws the window's text as white glyphs on a darkened band. DrawMessage and DrawNote differ just
// in the corner they pass to DrawBand, which takes the scale from the picture's height, reduces
// the text to one byte per drawn character, wraps it, sizes a band to the longest line, shades it
// and writes the lines on top. Shading has to come before the text, or the glyphs would be
// darkened as well. WrapText, ShadeBand and DrawText also serve callers that lay out their own
// panels.
enum class Corner { TopLeft, BottomLeft };

int Padding(int scale) {
  return 4 * scale;
}

int Margin(int scale) {
  return 8 * scale;
}

// How many characters a line of the band holds over the picture.
int ColumnsIn(const PictureBox& box, int scale) {
  // A 640 x 480 picture at scale 1 gives (640 - 16 - 8) / 8 = 77. A very narrow one can give zero
  // or less, which WrapText raises to one column.
  return (box.width - 2 * Margin(scale) - 2 * Padding(scale)) / (kMessageGlyphWidth * scale);
}

bool BreaksAfter(char c) {
  return c == ' ' || c == '/' || c == '\\';
}

// The text with each character beyond ASCII (a UTF-8 sequence) as one '?', as it is drawn.
std::string OneByteEach(std::string_view utf8) {
  std::string shown;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) are dropped and the lead byte alone yields the character: C3
    // A9 becomes a single '?'.
    if ((byte & 0xC0) != 0x80) {
      shown += byte < 0x80 ? c : '?';
    }
  }
  return shown;
}

SDL_Rect DrawBand(SDL_Surface& target, const PictureBox& box, std::string_view text,
                  Corner corner) {
  const int scale = MessageScale(box);
  const int padding = Padding(scale);
  const std::vector<std::string> lines = WrapText(OneByteEach(text), ColumnsIn(box, scale));
  std::size_t longest = 0;
  for (const std::string& line : lines) {
    longest = std::max(longest, line.size());
  }
  const int height = static_cast<int>(lines.size()) * kMessageGlyphHeight * scale + 2 * padding;
  SDL_Rect band{box.x + Margin(scale),
                corner == Corner::TopLeft ? box.y + Margin(scale)
                                          : box.y + box.height - Margin(scale) - height,
                static_cast<int>(longest) * kMessageGlyphWidth * scale + 2 * padding, height};
  // Kept from before clipping, so lines above the target's edge are cut off instead of pushing the
  // rest down.
  const int top = band.y;
  band = ShadeBand(target, band);
  if (band.w <= 0 || band.h <= 0) {
    return band;
  }
  const Uint32 white = SDL_MapRGB(target.format, 255, 255, 255);
  for (std::size_t line = 0; line < lines.size(); ++line) {
    DrawText(target, band.x + padding,
             top + padding + static_cast<int>(line) * kMessageGlyphHeight * scale, lines[line],
             scale, white);
  }
  return band;
}

} // namespace

SDL_Rect ShadeBand(SDL_Surface& target, SDL_Rect band) {
  SDL_Rect clip{0, 0, target.w, target.h};
  SDL_IntersectRect(&band, &clip, &band);
  if (band.w <= 0 || band.h <= 0) {
    return band;
  }
  SDL_LockSurface(&target);
  // An alpha channel would be divided along with the colours, so surfaces that have one take the
  // black fill below.
  const bool darkens = target.format->BytesPerPixel == 4 && target.format->Amask == 0;
  if (darkens) {
    // A quarter of the picture's light shows through the band.
    for (int y = band.y; y < band.y + band.h; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target.pixels) +
                                                   y * target.pitch);
      for (int x = band.x; x < band.x + band.w; ++x) {
        // The mask clears the two bits a byte can receive from its neighbour in the shift; a
        // channel of 200 becomes 50.
        row[x] = (row[x] >> 2) & 0x3F3F3F3F;
      }
    }
  }
  SDL_UnlockSurface(&target);
  if (!darkens) {
    SDL_FillRect(&target, &band, SDL_MapRGB(target.format, 0, 0, 0));
  }
  return band;
}

void DrawText(SDL_Surface& target, int x, int y, std::string_view text, int scale,
              std::uint32_t colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t* glyph = MessageGlyph(text[i]);
    const int left = x + static_cast<int>(i) * kMessageGlyphWidth * scale;
    for (int row = 0; row < kMessageGlyphHeight; ++row) {
      for (int column = 0; column < kMessageGlyphWidth; ++column) {
        if ((glyph[row] & (0x80 >> column)) != 0) {
          SDL_Rect dot{left + column * scale, y + row * scale, scale, scale};
          SDL_FillRect(&target, &dot, colour);
        }
      }
    }
  }
}

int MessageScale(const PictureBox& box) {
  return std::max(1, box.height / kPictureHeight);
}

std::vector<std::string> WrapText(std::string_view text, int columns) {
  const std::size_t width = static_cast<std::size_t>(std::max(1, columns));
  std::vector<std::string> lines;
  while (true) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (line.size() > width) {
      // The last place to break within the width; a blank there is left out.
      std::size_t cut = width;
      // Trying the position just past the width lets a word end exactly at it: "hello big world"
      // in 9 columns splits into "hello big" and "world", in 8 into "hello", "big" and "world".
      // With no break found, cut stays at the full width, so each round removes at least one
      // character.
      for (std::size_t at = width; at > 0; --at) {
        if (line[at] == ' ' || BreaksAfter(line[at - 1])) {
          cut = at;
          break;
        }
      }
      std::string_view head = line.substr(0, cut);
      while (!head.empty() && head.back() == ' ') {
        head.remove_suffix(1);
      }
      lines.emplace_back(head);
      line.remove_prefix(cut);
      while (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
      }
    }
    lines.emplace_back(line);
    // The last piece is added even when empty, so the result has at least one line.
    if (end == std::string_view::npos) {
      return lines;
    }
    text.remove_prefix(end + 1);
  }
}

SDL_Rect DrawMessage(SDL_Surface& target, const PictureBox& box, std::string_view text) {
  return DrawBand(target, box, text, Corner::TopLeft);
}

SDL_Rect DrawNote(SDL_Surface& target, const PictureBox& box, std::string_view text) {
  return DrawBand(target, box, text, Corner::BottomLeft);
}

} // namespace gh
