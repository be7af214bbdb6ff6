// The screen reader: glyph patterns back to their codes, cell by cell in their colour.
// SPDX-License-Identifier: MIT
#include "ScreenReader.h"

#include <algorithm>
#include <array>
#include <map>

#include "host/Utf8.h"
#include "platform/CodePage437.h"

namespace gh::test {
namespace {

using GlyphBits = std::array<std::uint8_t, 16>;

constexpr int kCursorRows = 2;

// Glyph patterns of one font, back to the code that draws them; with hiddenRows, the
// patterns leave out that many bottom rows (those under a cursor). Where several codes
// share a pattern, printable ASCII wins, then the lowest code: 'a' rather than alpha in 8 x 8.
std::map<GlyphBits, std::uint8_t> BuildGlyphIndex(int cellHeight, int hiddenRows) {
  std::map<GlyphBits, std::uint8_t> index;
  auto add = [&](int code) {
    const std::uint8_t* glyph = cellHeight == 8 ? Glyph8x8(static_cast<std::uint8_t>(code))
                                                : Glyph8x16(static_cast<std::uint8_t>(code));
    GlyphBits bits{};
    // Rows not copied stay zero, just as ReadRows leaves the rows it was not asked for, so the two
    // arrays can be compared whole.
    std::copy(glyph, glyph + cellHeight - hiddenRows, bits.begin());
    // emplace keeps the first entry for a pattern, so the order of the two loops below decides
    // which code wins.
    index.emplace(bits, static_cast<std::uint8_t>(code));
  };
  for (int code = 0x20; code < 0x7F; ++code) {
    add(code);
  }
  for (int code = 0; code < 256; ++code) {
    add(code);
  }
  return index;
}

const std::map<GlyphBits, std::uint8_t>& GlyphIndex(int cellHeight, bool underCursor) {
  // Built once, on first use: the first index picks the font, the second whether the cursor rows
  // are left out.
  static const std::map<GlyphBits, std::uint8_t> indexes[2][2] = {
      {BuildGlyphIndex(8, 0), BuildGlyphIndex(8, kCursorRows)},
      {BuildGlyphIndex(16, 0), BuildGlyphIndex(16, kCursorRows)},
  };
  return indexes[cellHeight == 8 ? 0 : 1][underCursor ? 1 : 0];
}

// The lit pixels of some rows of a cell, and their colour: 0 when none is lit, -1 when
// they are lit in more than one colour.
struct LitRows {
  GlyphBits bits{};
  int colour = 0;
};

LitRows ReadRows(const ScreenImage& screen, int row, int column, int firstY, int endY) {
  LitRows lit;
  const int cellHeight = screen.cellHeight();
  for (int y = firstY; y < endY; ++y) {
    // For example, row 2, column 3 of a 320-wide screen with 8-pixel cells starts at (1 * 8 + 0) *
    // 320 + 2 * 8 = 2576.
    const std::uint8_t* line = screen.pixels +
                               static_cast<std::size_t>((row - 1) * cellHeight + y) * screen.width +
                               (column - 1) * 8;
    for (int x = 0; x < 8; ++x) {
      if (line[x] == 0) {
        continue;
      }
      // The leftmost pixel is the high bit: x = 0 sets 0x80, x = 7 sets 0x01.
      lit.bits[y] |= static_cast<std::uint8_t>(0x80 >> x);
      if (lit.colour == 0) {
        lit.colour = line[x];
      } else if (lit.colour != line[x]) {
        lit.colour = -1;
      }
    }
  }
  return lit;
}

Cell Lookup(const LitRows& lit, int cellHeight, bool underCursor) {
  if (lit.colour == 0) {
    return Cell{};
  }
  if (lit.colour < 0) {
    return Cell{0, -1, false};
  }
  const auto& index = GlyphIndex(cellHeight, underCursor);
  auto found = index.find(lit.bits);
  if (found == index.end()) {
    return Cell{0, lit.colour, false};
  }
  return Cell{found->second, lit.colour, true};
}

} // namespace

ScreenImage::ScreenImage(const Vga& vga)
    : width(vga.width()), height(vga.height()), pixels(vga.View().pixels) {}

// Keeps a pointer into the frame's pixels, not a copy, so the frame must outlive the image and
// keep its buffer.
ScreenImage::ScreenImage(const PresentedFrame& frame)
    : width(frame.width), height(frame.height), pixels(frame.pixels.data()) {}

Cell ReadCell(const ScreenImage& screen, int row, int column) {
  const int cellHeight = screen.cellHeight();
  Cell cell = Lookup(ReadRows(screen, row, column, 0, cellHeight), cellHeight, false);
  // The whole cell comes first, so a glyph whose own bottom rows are lit across is not taken for a
  // cursor.
  if (cell.readable) {
    return cell;
  }
  // A cursor: the bottom rows lit across in one colour over a glyph cut short.
  LitRows cursor = ReadRows(screen, row, column, cellHeight - kCursorRows, cellHeight);
  // ReadRows keeps each row at its place in the cell, so the cursor's bits are at 6 and 7 of 8
  // rows, or 14 and 15 of 16.
  bool fullRows =
      std::all_of(cursor.bits.begin() + cellHeight - kCursorRows, cursor.bits.begin() + cellHeight,
                  [](std::uint8_t bits) { return bits == 0xFF; });
  if (!fullRows || cursor.colour <= 0) {
    return cell;
  }
  // With nothing lit above the cursor, Lookup gives a readable code 32, so a cursor on an empty
  // cell reads as an underlined space.
  Cell above = Lookup(ReadRows(screen, row, column, 0, cellHeight - kCursorRows), cellHeight, true);
  if (!above.readable) {
    return cell;
  }
  above.underline = cursor.colour;
  return above;
}

std::string ReadRow(const ScreenImage& screen, int row) {
  std::string text;
  for (int column = 1; column <= screen.columns(); ++column) {
    Cell cell = ReadCell(screen, row, column);
    text += static_cast<char>(cell.readable ? cell.code : 0);
  }
  return text;
}

std::vector<int> ReadRowColours(const ScreenImage& screen, int row) {
  std::vector<int> colours;
  for (int column = 1; column <= screen.columns(); ++column) {
    colours.push_back(ReadCell(screen, row, column).colour);
  }
  return colours;
}

std::vector<std::string> ReadScreen(const ScreenImage& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= screen.rows(); ++row) {
    rows.push_back(ReadRow(screen, row));
  }
  return rows;
}

std::optional<TextPosition> FindText(const ScreenImage& screen, std::string_view text) {
  for (int row = 1; row <= screen.rows(); ++row) {
    auto at = ReadRow(screen, row).find(text);
    if (at != std::string::npos) {
      // ReadRow gives one byte per column, so offset 0 is column 1. Each row is searched alone:
      // text running on into the next row is not found.
      return TextPosition{row, static_cast<int>(at) + 1};
    }
  }
  return std::nullopt;
}

std::string ScreenToUtf8(const ScreenImage& screen) {
  std::string out;
  for (const std::string& row : ReadScreen(screen)) {
    out += Cp437ToUtf8(row);
    out += '\n';
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto code = static_cast<std::uint8_t>(c);
    // Unreadable cells (byte 0) show as the replacement character.
    AppendUtf8(out, code == 0 ? U'\uFFFD' : CodePage437ToUnicode(code));
  }
  return out;
}

} // namespace gh::test
