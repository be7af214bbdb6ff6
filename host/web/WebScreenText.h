// SPDX-License-Identifier: MIT
#pragma once

// The screen's text read back from its picture, for the page's screen reader region.

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace gh {

// The font the text is drawn in: each code's 8 x 16 glyph (16 rows, the leftmost pixel the
// top bit), and the character it stands for.
struct TextFont {
  const std::uint8_t* (*glyph)(std::uint8_t code) = nullptr;
  char32_t (*character)(std::uint8_t code) = nullptr;
};

// Reads the rows of 8 x 16 cells of a 640 x 480 picture (colour indexes, row by row) as text:
// every cell that shows one of the font's glyphs as a drawing of it leaves it (in any colour on
// colour 0), and a blank for any other (a cell of a picture, the cursor under a glyph).
class ScreenTextReader {
public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;
  static constexpr int kCellWidth = 8;
  static constexpr int kCellHeight = 16;

  explicit ScreenTextReader(const TextFont& font);

  // A row (from 0) in UTF-8 without its trailing blanks; empty for a picture of another size
  // (the modes that show pictures) and past the last row.
  std::string Row(const std::uint8_t* pixels, int width, int height, int row) const;

private:
  using GlyphRows = std::array<std::uint8_t, kCellHeight>;
  // Of the glyphs drawn alike, the lowest code; the blank glyph is a space.
  std::map<GlyphRows, std::uint8_t> codes_;
  TextFont font_;
};

} // namespace gh
