// Reading the screen as a person does: each cell's character and colour, rows of text.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless/HeadlessHost.h"
#include "platform/Vga.h"

namespace gh::test {

// What a person sees in one character cell: the character whose glyph the lit pixels
// form, in the one colour they are lit in. Blank cells read as code 32 in colour 0.
struct Cell {
  std::uint8_t code = 32;
  int colour = 0;
  // False when the pixels form no glyph of the mode's font, or are lit in more than one
  // colour; the code is then 0 and the colour -1 for mixed colours.
  bool readable = true;
  // The colour of a text cursor across the cell's bottom two pixel rows, 0 for none; the
  // character is then read from the rows above it.
  int underline = 0;
  bool operator==(const Cell&) const = default;
};

// A picture of the screen to read: the Vga itself, or a frame the host was shown.
// 320 x 200 is read with the 8 x 8 font in 40 x 25 cells, anything else with the 8 x 16
// font in 80 x 30 cells.
struct ScreenImage {
  int width = 0;
  int height = 0;
  const std::uint8_t* pixels = nullptr;

  ScreenImage(const Vga& vga);
  ScreenImage(const PresentedFrame& frame);
  int cellHeight() const { return width == 320 && height == 200 ? 8 : 16; }
  int rows() const { return height / cellHeight(); }
  int columns() const { return width / 8; }
};

struct TextPosition {
  int row = 0;
  int column = 0;
  bool operator==(const TextPosition&) const = default;
};

// Cells are 1-based like text positions.
Cell ReadCell(const ScreenImage& screen, int row, int column);
// The row's characters in code page 437, every column included (trailing blanks kept, so a
// position in the string is column - 1). Unreadable cells appear as byte 0, which no
// readable cell gives (the blank glyph reads as 32).
std::string ReadRow(const ScreenImage& screen, int row);
// The colour of every cell of the row (0 for blank cells, -1 for mixed colours).
std::vector<int> ReadRowColours(const ScreenImage& screen, int row);
// Every row, top to bottom.
std::vector<std::string> ReadScreen(const ScreenImage& screen);
// The first place, row by row, where text (code page 437) stands on the screen.
std::optional<TextPosition> FindText(const ScreenImage& screen, std::string_view text);
// The rows as UTF-8 lines, for failure messages.
std::string ScreenToUtf8(const ScreenImage& screen);
// Code page 437 bytes as UTF-8, for failure messages and readable expectations.
std::string Cp437ToUtf8(std::string_view text);

} // namespace gh::test
