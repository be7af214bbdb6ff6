// The display's fonts: every code read back as itself, blank codes, box lines that join.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/Vga.h"
#include "support/ScreenReader.h"

namespace gh {
namespace {

using namespace test;

struct FontCase {
  VideoMode mode;
  const char* name;
  // Codes drawn with the very glyph of another code, and the code they read back as.
  // Every other code must have a glyph of its own.
  std::map<int, int> readsAs;
};

const std::map<int, int> kBlanks = {{0, 32}, {255, 32}};

std::vector<FontCase> FontCases() {
  std::map<int, int> font8x8 = kBlanks;
  font8x8[224] = 'a'; // alpha and 'a' share their 5 x 8 glyph
  return {
      {VideoMode::Graphics640x480, "8x16", kBlanks},
      {VideoMode::Graphics320x200, "8x8", font8x8},
  };
}

// Every code 0-255 drawn on one screen, each in its own cell and a colour of its own,
// then read back by the screen reader.
TEST(Font, EveryCodeReadsBackAsItselfInItsColour) {
  for (const FontCase& font : FontCases()) {
    SCOPED_TRACE(font.name);
    Vga vga;
    vga.SetMode(font.mode);
    auto place = [&](int code) {
      return std::pair{1 + code / vga.columns(), 1 + code % vga.columns()};
    };
    auto colourOf = [&](int code) { return 1 + code % vga.maxColour(); };
    for (int code = 0; code < 256; ++code) {
      auto [row, column] = place(code);
      vga.DrawCell(row, column, static_cast<std::uint8_t>(code),
                   static_cast<std::uint8_t>(colourOf(code)));
    }
    for (int code = 0; code < 256; ++code) {
      auto [row, column] = place(code);
      Cell expected{static_cast<std::uint8_t>(code), colourOf(code)};
      if (auto shared = font.readsAs.find(code); shared != font.readsAs.end()) {
        expected.code = static_cast<std::uint8_t>(shared->second);
      }
      if (expected.code == 32) {
        expected.colour = 0; // a blank glyph lights no pixel
      }
      EXPECT_EQ(ReadCell(vga, row, column), expected) << "code " << code;
    }
  }
}

TEST(Font, OnlyTheBlankCodesLightNoPixel) {
  for (auto glyph : {Glyph8x16, Glyph8x8}) {
    const int height = glyph == Glyph8x16 ? 16 : 8;
    for (int code = 0; code < 256; ++code) {
      const std::uint8_t* rows = glyph(static_cast<std::uint8_t>(code));
      bool blank = std::all_of(rows, rows + height, [](std::uint8_t r) { return r == 0; });
      EXPECT_EQ(blank, code == 0 || code == 32 || code == 255) << height << " rows, code " << code;
    }
  }
}

// Box-drawing characters must meet their neighbours: a line that leaves a cell's edge
// continues exactly where the matching straight piece enters the next cell.
TEST(Font, BoxDrawingLinesJoinAcrossCells) {
  struct Piece {
    int code;
    bool left, right, up, down;
  };
  struct Family {
    const char* name;
    int horizontal, vertical;
    std::vector<Piece> pieces;
  };
  const Family families[] = {
      {"double",
       205,
       186,
       {{205, true, true, false, false},
        {186, false, false, true, true},
        {201, false, true, false, true},
        {187, true, false, false, true},
        {200, false, true, true, false},
        {188, true, false, true, false},
        {206, true, true, true, true}}},
      {"single",
       196,
       179,
       {{196, true, true, false, false},
        {179, false, false, true, true},
        {218, false, true, false, true},
        {191, true, false, false, true},
        {192, false, true, true, false},
        {217, true, false, true, false},
        {197, true, true, true, true}}},
  };
  for (auto glyph : {Glyph8x16, Glyph8x8}) {
    const int height = glyph == Glyph8x16 ? 16 : 8;
    auto column = [&](int code, int bit) {
      std::uint32_t rowsSet = 0;
      for (int y = 0; y < height; ++y) {
        rowsSet |= ((glyph(static_cast<std::uint8_t>(code))[y] >> bit) & 1u) << y;
      }
      return rowsSet;
    };
    auto leftEdge = [&](int code) { return column(code, 7); };
    auto rightEdge = [&](int code) { return column(code, 0); };
    auto topEdge = [&](int code) { return glyph(static_cast<std::uint8_t>(code))[0]; };
    auto bottomEdge = [&](int code) { return glyph(static_cast<std::uint8_t>(code))[height - 1]; };
    for (const Family& family : families) {
      SCOPED_TRACE(std::string(family.name) + ", " + std::to_string(height) + " rows");
      const std::uint32_t across = leftEdge(family.horizontal);
      const std::uint8_t downward = topEdge(family.vertical);
      ASSERT_NE(across, 0u);
      ASSERT_NE(downward, 0);
      for (const Piece& p : family.pieces) {
        SCOPED_TRACE("code " + std::to_string(p.code));
        EXPECT_EQ(leftEdge(p.code), p.left ? across : 0u);
        EXPECT_EQ(rightEdge(p.code), p.right ? across : 0u);
        EXPECT_EQ(topEdge(p.code), p.up ? downward : 0);
        EXPECT_EQ(bottomEdge(p.code), p.down ? downward : 0);
      }
    }
  }
}

// The rows of an 8 x 16 glyph that light any pixel.
std::vector<std::uint8_t> LitRows(int code) {
  const std::uint8_t* rows = Glyph8x16(static_cast<std::uint8_t>(code));
  std::vector<std::uint8_t> lit;
  for (int y = 0; y < 16; ++y) {
    if (rows[y] != 0) {
      lit.push_back(rows[y]);
    }
  }
  return lit;
}

std::uint8_t Mirrored(std::uint8_t row) {
  std::uint8_t mirrored = 0;
  for (int bit = 0; bit < 8; ++bit) {
    mirrored |= static_cast<std::uint8_t>(((row >> bit) & 1) << (7 - bit));
  }
  return mirrored;
}

// A row of pixels all in one piece, centred in the cell.
bool CentredRun(std::uint8_t row) {
  const int width = std::popcount(row);
  const int left = (8 - width) / 2;
  return width % 2 == 0 && row == static_cast<std::uint8_t>(((1 << width) - 1) << left);
}

// The faces and the card suits (codes 1-6) of the 8 x 16 font in the style of the PC's own:
// the playfield's face must read as a face and its diamond as a diamond at 1x.
TEST(Font, FacesAndSuitsAreDrawnInThePcStyle) {
  for (int code = 1; code <= 6; ++code) {
    for (std::uint8_t row : LitRows(code)) {
      EXPECT_EQ(row, Mirrored(row)) << "code " << code << " is not symmetric";
    }
  }

  // The diamond fills the width of its cell: each row two pixels wider than the one above it
  // down to the full width, then two narrower.
  const std::vector<std::uint8_t> diamond = LitRows(4);
  ASSERT_GE(diamond.size(), 8u);
  int widest = 0;
  for (std::size_t y = 0; y < diamond.size(); ++y) {
    SCOPED_TRACE("diamond row " + std::to_string(y));
    EXPECT_TRUE(CentredRun(diamond[y]));
    const int width = std::popcount(diamond[y]);
    widest = std::max(widest, width);
    if (y > 0) {
      EXPECT_LE(std::abs(width - std::popcount(diamond[y - 1])), 2);
    }
  }
  EXPECT_EQ(widest, 8);
  EXPECT_EQ(std::popcount(diamond.front()), 2);
  EXPECT_EQ(std::popcount(diamond.back()), 2);

  // The open face: a closed round outline with two eyes and a smile inside it.
  const std::vector<std::uint8_t> face = LitRows(1);
  ASSERT_EQ(face.size(), 10u);
  EXPECT_EQ(face.front(), 0x7E);
  EXPECT_EQ(face.back(), 0x7E);
  std::vector<std::uint8_t> inside;
  for (std::size_t y = 1; y + 1 < face.size(); ++y) {
    EXPECT_EQ(face[y] & 0x81, 0x81) << "outline open in row " << y;
    inside.push_back(static_cast<std::uint8_t>(face[y] & 0x7E));
  }
  // Rows inside: blank, the eyes (two pixels apart), blanks, then the mouth wider at its top.
  const auto eyes = std::find_if(inside.begin(), inside.end(), [](auto r) { return r != 0; });
  ASSERT_NE(eyes, inside.end());
  EXPECT_EQ(std::popcount(*eyes), 2);
  EXPECT_FALSE(CentredRun(*eyes)) << "the eyes are apart";
  const auto mouth = std::find_if(eyes + 1, inside.end(), [](auto r) { return r != 0; });
  ASSERT_NE(mouth, inside.end());
  EXPECT_GE(mouth - eyes, 2) << "the mouth stands below the eyes";
  ASSERT_NE(mouth + 1, inside.end());
  EXPECT_TRUE(CentredRun(*mouth));
  EXPECT_TRUE(CentredRun(mouth[1]));
  EXPECT_GT(std::popcount(*mouth), std::popcount(mouth[1])) << "a smile, not a frown";

  // The inverse face is the same face filled in: the outline lit in both, the eyes and the
  // mouth dark where the open face lights them.
  const std::vector<std::uint8_t> filled = LitRows(2);
  ASSERT_EQ(filled.size(), face.size());
  for (std::size_t y = 0; y < face.size(); ++y) {
    SCOPED_TRACE("face row " + std::to_string(y));
    const bool edge = y == 0 || y + 1 == face.size();
    EXPECT_EQ(face[y] & filled[y], edge ? 0x7E : 0x81);
    EXPECT_EQ(face[y] | filled[y], edge ? 0x7E : 0xFF);
  }
}

} // namespace
} // namespace gh
