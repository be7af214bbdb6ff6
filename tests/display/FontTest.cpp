#include <gtest/gtest.h>

#include <map>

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

} // namespace
} // namespace gh
