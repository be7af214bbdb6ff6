// The VGA: modes, cells, scrolling, clearing, mode 13h's pixels and the changed rows named.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/Host.h"
#include "platform/Vga.h"
#include "support/ScreenReader.h"

namespace gh {
namespace {

using namespace test;

// Drives a Vga directly, without a machine or host around it, and checks what its drawing calls
// leave behind. Results come back as raw colour indexes through Pixel, as characters through the
// screen reader's ReadCell and ReadRow, and as frames through View. Two records of change are
// tested side by side: the flag that TakeChanged returns and resets, and the span of pixel rows in
// the view, which Presented empties. Text rows and columns count from 1, pixel rows and columns
// from 0.
constexpr std::uint8_t kFullBlock = 219;

// Bounding box and count of the lit pixels.
struct LitArea {
  // The corners start inverted, so the first lit pixel sets all four. A black screen leaves them
  // that way with count 0, and the box then means nothing.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int count = 0;
};

// Lit means a colour index other than 0; the palette is not consulted, so an index whose palette
// entry is black still counts.
LitArea FindLit(const Vga& vga) {
  LitArea area;
  for (int y = 0; y < vga.height(); ++y) {
    for (int x = 0; x < vga.width(); ++x) {
      if (vga.Pixel(x, y) != 0) {
        area.left = std::min(area.left, x);
        area.right = std::max(area.right, x);
        area.top = std::min(area.top, y);
        area.bottom = std::max(area.bottom, y);
        ++area.count;
      }
    }
  }
  return area;
}

bool AllBlack(const Vga& vga) {
  return FindLit(vga).count == 0;
}

// Writes a distinct label in a distinct colour on every row, so that a moved row shows where
// it came from.
std::string RowLabel(int row) {
  return "row " + std::to_string(row) + " text";
}
int RowColour(const Vga& vga, int row) {
  // The remainder plus 1 stays within 1 to maxColour and so never gives the background's 0. With
  // 15 colours row 14 gets 15 and row 15 gets 1: neighbours differ, but rows 15 apart share a
  // colour.
  return 1 + row % vga.maxColour();
}

// Labels start in column 1 and the cells after them are left alone, so the rows read back as bare
// labels only if the screen was black before.
void LabelRows(Vga& vga) {
  for (int row = 1; row <= vga.rows(); ++row) {
    std::string label = RowLabel(row);
    for (std::size_t i = 0; i < label.size(); ++i) {
      vga.DrawCell(row, static_cast<int>(i) + 1, static_cast<std::uint8_t>(label[i]),
                   static_cast<std::uint8_t>(RowColour(vga, row)));
    }
  }
}

std::string Trimmed(std::string text) {
  // For a row of nothing but blanks the search returns npos, and adding 1 wraps it to 0, so the
  // whole text is erased. Unreadable cells are read as NUL, not as a space, and so are not trimmed
  // away.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(Vga, ModesHaveTheirGeometryAndStartBlack) {
  struct ModeCase {
    VideoMode mode;
    int width, height, columns, rows, cellHeight, maxColour;
  };
  const ModeCase cases[] = {
      {VideoMode::StartUp, 640, 480, 80, 30, 16, 15},
      {VideoMode::Graphics320x200, 320, 200, 40, 25, 8, 255},
      {VideoMode::Graphics640x480, 640, 480, 80, 30, 16, 15},
  };
  Vga vga;
  EXPECT_EQ(vga.mode(), VideoMode::StartUp);
  EXPECT_TRUE(AllBlack(vga));
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Leave something on the screen to see that the switch clears it.
    vga.DrawCell(1, 1, kFullBlock, 3);
    vga.SetMode(c.mode);
    EXPECT_EQ(vga.mode(), c.mode);
    EXPECT_EQ(vga.width(), c.width);
    EXPECT_EQ(vga.height(), c.height);
    EXPECT_EQ(vga.columns(), c.columns);
    EXPECT_EQ(vga.rows(), c.rows);
    EXPECT_EQ(vga.cellHeight(), c.cellHeight);
    EXPECT_EQ(vga.maxColour(), c.maxColour);
    EXPECT_TRUE(AllBlack(vga));
    FrameView view = vga.View();
    EXPECT_EQ(view.width, c.width);
    EXPECT_EQ(view.height, c.height);
    // Compares addresses: the view has to point at the display's own palette, not at a copy.
    EXPECT_EQ(view.palette, &vga.palette());
  }
}

TEST(Vga, ACellCoversItsOwnPixelRectangle) {
  struct CellCase {
    VideoMode mode;
    int row, column;
    int left, top; // expected top-left pixel
  };
  // The top-left pixel is (column - 1) * 8 across and (row - 1) * cellHeight down. Row 30, column
  // 80 of the 16-pixel cells gives 79 * 8 = 632 and 29 * 16 = 464.
  const CellCase cases[] = {
      {VideoMode::Graphics640x480, 1, 1, 0, 0},       {VideoMode::Graphics640x480, 2, 3, 16, 16},
      {VideoMode::Graphics640x480, 30, 80, 632, 464}, {VideoMode::Graphics320x200, 2, 3, 16, 8},
      {VideoMode::Graphics320x200, 25, 40, 312, 192},
  };
  Vga vga;
  for (const CellCase& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " column " + std::to_string(c.column));
    // Setting the mode also blanks the previous case's block, which would otherwise widen the box.
    vga.SetMode(c.mode);
    vga.DrawCell(c.row, c.column, kFullBlock, 9);
    LitArea lit = FindLit(vga);
    EXPECT_EQ(lit.left, c.left);
    EXPECT_EQ(lit.top, c.top);
    EXPECT_EQ(lit.right, c.left + 7);
    EXPECT_EQ(lit.bottom, c.top + vga.cellHeight() - 1);
    // A count equal to the box's area shows that the block has no holes: 128 pixels in a 16-row
    // cell, 64 in an 8-row one.
    EXPECT_EQ(lit.count, 8 * vga.cellHeight());
    EXPECT_EQ(vga.Pixel(c.left, c.top), 9);
  }
}

TEST(Vga, PositionsOutsideTheGridDrawNothing) {
  Vga vga;
  vga.SetMode(VideoMode::Graphics640x480);
  for (auto [row, column] : {std::pair{0, 1}, {31, 1}, {1, 0}, {1, 81}, {-5, -5}}) {
    vga.DrawCell(row, column, kFullBlock, 15);
  }
  vga.SetMode(VideoMode::Graphics320x200);
  // Row 26 and column 41 would fit the 80 by 30 grid, so the limits have to follow the current
  // mode.
  vga.DrawCell(26, 1, kFullBlock, 15);
  vga.DrawCell(1, 41, kFullBlock, 15);
  EXPECT_TRUE(AllBlack(vga));
}

TEST(Vga, DrawingACellReplacesItWholeAndLeavesItsNeighbours) {
  for (VideoMode mode : {VideoMode::Graphics640x480, VideoMode::Graphics320x200}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Vga vga;
    vga.SetMode(mode);
    // A 3 x 3 patch of full blocks around row 5, column 10.
    for (int row = 4; row <= 6; ++row) {
      for (int column = 9; column <= 11; ++column) {
        vga.DrawCell(row, column, kFullBlock, 4);
      }
    }
    // The letter leaves part of its cell unlit, so the cell's background must be written as well.
    // Pixels of the old block in colour 4 would keep it from reading as an A in colour 2.
    vga.DrawCell(5, 10, 'A', 2);
    EXPECT_EQ(ReadCell(vga, 5, 10), (Cell{'A', 2}));
    for (int row = 4; row <= 6; ++row) {
      for (int column = 9; column <= 11; ++column) {
        if (row != 5 || column != 10) {
          EXPECT_EQ(ReadCell(vga, row, column), (Cell{kFullBlock, 4}))
              << "row " << row << " column " << column;
        }
      }
    }
    // Any character in colour 0 blanks its cell.
    vga.DrawCell(5, 10, 'A', 0);
    EXPECT_EQ(ReadCell(vga, 5, 10), Cell{});
    vga.DrawCell(4, 9, kFullBlock, 0);
    EXPECT_EQ(ReadCell(vga, 4, 9), Cell{});
    EXPECT_EQ(ReadCell(vga, 4, 10), (Cell{kFullBlock, 4}));
  }
}

TEST(Vga, ScrollingTheTextWindowMovesItsRowsUpAndLeavesTheRowBelow) {
  for (VideoMode mode : {VideoMode::Graphics640x480, VideoMode::Graphics320x200}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Vga vga;
    vga.SetMode(mode);
    LabelRows(vga);
    const int last = vga.rows();
    // Both ends are included. With 30 rows the window is 1 to 29: row 1 then shows "row 2 text" in
    // colour 3, row 29 is blank and row 30 keeps its label.
    vga.ScrollUp(1, last - 1);
    for (int row = 1; row <= last - 2; ++row) {
      EXPECT_EQ(Trimmed(ReadRow(vga, row)), RowLabel(row + 1)) << "row " << row;
      EXPECT_EQ(ReadCell(vga, row, 1).colour, RowColour(vga, row + 1)) << "row " << row;
    }
    EXPECT_EQ(Trimmed(ReadRow(vga, last - 1)), "") << "the window's last row is cleared";
    EXPECT_EQ(Trimmed(ReadRow(vga, last)), RowLabel(last)) << "the row below never moves";
    EXPECT_EQ(ReadCell(vga, last, 1).colour, RowColour(vga, last));
  }
}

TEST(Vga, ScrollingABandTouchesOnlyThatBand) {
  Vga vga;
  vga.SetMode(VideoMode::Graphics640x480);
  LabelRows(vga);
  // Row 3's label is pushed out of the band and lost; it must not turn up in row 2.
  vga.ScrollUp(3, 5);
  EXPECT_EQ(Trimmed(ReadRow(vga, 2)), RowLabel(2));
  EXPECT_EQ(Trimmed(ReadRow(vga, 3)), RowLabel(4));
  EXPECT_EQ(Trimmed(ReadRow(vga, 4)), RowLabel(5));
  EXPECT_EQ(Trimmed(ReadRow(vga, 5)), "");
  EXPECT_EQ(Trimmed(ReadRow(vga, 6)), RowLabel(6));
  // A band of one row is just cleared.
  vga.ScrollUp(10, 10);
  EXPECT_EQ(Trimmed(ReadRow(vga, 9)), RowLabel(9));
  EXPECT_EQ(Trimmed(ReadRow(vga, 10)), "");
  EXPECT_EQ(Trimmed(ReadRow(vga, 11)), RowLabel(11));
}

TEST(Vga, ClearBlanksTheScreenAndKeepsTheMode) {
  Vga vga;
  vga.SetMode(VideoMode::Graphics640x480);
  LabelRows(vga);
  vga.Clear();
  EXPECT_TRUE(AllBlack(vga));
  EXPECT_EQ(vga.mode(), VideoMode::Graphics640x480) << "clearing keeps the mode";
}

TEST(Vga, LinearStoresReachTheMode13hPixelsOnly) {
  Vga vga;
  vga.SetMode(VideoMode::Graphics320x200);
  vga.StoreLinear(0, 40);
  // An offset is y * 320 + x, so this one is the pixel at x 5, y 7.
  vga.StoreLinear(320 * 7 + 5, 200);
  vga.StoreLinear(Vga::kLinearSize - 1, 255);
  vga.StoreLinear(Vga::kLinearSize, 1); // past the end: dropped
  EXPECT_EQ(vga.Pixel(0, 0), 40);
  EXPECT_EQ(vga.Pixel(5, 7), 200);
  EXPECT_EQ(vga.Pixel(319, 199), 255);
  // Three lit pixels show that the store past the end lit no further one. Had it wrapped to offset
  // 0 the count would still be 3, but the check of pixel (0, 0) above would find 1 instead of 40.
  EXPECT_EQ(FindLit(vga).count, 3);

  vga.SetMode(VideoMode::Graphics640x480);
  vga.StoreLinear(0, 40);
  vga.StoreLinear(1000, 7);
  EXPECT_TRUE(AllBlack(vga));
}

TEST(Vga, EveryChangeOfThePictureIsReportedOnce) {
  const std::pair<const char*, std::function<void(Vga&)>> changes[] = {
      {"SetMode", [](Vga& v) { v.SetMode(VideoMode::Graphics640x480); }},
      {"Clear", [](Vga& v) { v.Clear(); }},
      {"DrawCell", [](Vga& v) { v.DrawCell(1, 1, 'x', 3); }},
      {"ScrollUp", [](Vga& v) { v.ScrollUp(1, 29); }},
  };
  // One display goes through the whole table, so the order counts: Clear meets a screen that
  // SetMode has just blanked and must still report a change.
  Vga vga;
  EXPECT_TRUE(vga.TakeChanged()) << "a new display has to be shown once";
  EXPECT_FALSE(vga.TakeChanged());
  for (const auto& [name, change] : changes) {
    change(vga);
    EXPECT_TRUE(vga.TakeChanged()) << name;
    EXPECT_FALSE(vga.TakeChanged()) << name;
  }
  vga.SetMode(VideoMode::Graphics320x200);
  // Uses up the report of the mode switch, which would otherwise pass for the store's.
  vga.TakeChanged();
  vga.StoreLinear(5, 9);
  EXPECT_TRUE(vga.TakeChanged()) << "StoreLinear";
  // Stores that show nothing and cells off the grid change nothing.
  vga.StoreLinear(Vga::kLinearSize, 9);
  vga.DrawCell(0, 0, 'x', 3);
  EXPECT_FALSE(vga.TakeChanged());
}

// Each change names the pixel rows whose pixels it changed, gathered until the picture is
// presented; a drawing call that changes no pixel names none.
TEST(Vga, TheRowsChangedSinceThePictureWasPresentedAreNamed) {
  constexpr std::uint8_t kBlock = 0xDB; // lights the whole cell
  // Every cell a block in its text row's colour, so that neighbouring rows differ.
  auto blocks = [](Vga& v) {
    for (int row = 1; row <= v.rows(); ++row) {
      for (int column = 1; column <= v.columns(); ++column) {
        v.DrawCell(row, column, kBlock, static_cast<std::uint8_t>(RowColour(v, row)));
      }
    }
  };
  // The expected span is in pixel rows, with end excluded, and equal ends mean no row. Text row 3
  // covers (3 - 1) * 16 = 32 up to 48, and its cursor the last two of those, 46 and 47. There is a
  // single span, so cells in text rows 2 and 9 name everything from 16 to 144, untouched rows
  // between them included.
  const struct {
    const char* what;
    std::function<void(Vga&)> change;
    int begin, end;
  } cases[] = {
      {"a cell", [](Vga& v) { v.DrawCell(3, 5, 'x', 3); }, 32, 48},
      {"a cell as it stands", [](Vga& v) { v.DrawCell(3, 5, kBlock, RowColour(v, 3)); }, 0, 0},
      {"a cursor", [](Vga& v) { v.UnderlineCell(3, 5, 0); }, 46, 48},
      {"a cursor as it stands", [](Vga& v) { v.UnderlineCell(3, 5, RowColour(v, 3)); }, 0, 0},
      {"a cleared row", [](Vga& v) { v.ScrollUp(30, 30); }, 464, 480},
      {"a scrolled band", [](Vga& v) { v.ScrollUp(4, 6); }, 48, 96},
      {"two cells far apart", [](Vga& v) { v.DrawCell(2, 1, 'a', 0), v.DrawCell(9, 80, 'b', 0); },
       16, 144},
      {"the whole screen", [](Vga& v) { v.Clear(); }, 0, 480},
      {"a black screen cleared", [](Vga& v) { v.Clear(), v.Presented(), v.Clear(); }, 0, 0},
      {"a mode", [](Vga& v) { v.SetMode(VideoMode::Graphics320x200); }, 0, 200},
  };
  for (const auto& c : cases) {
    Vga vga;
    vga.SetMode(VideoMode::Graphics640x480);
    blocks(vga);
    // The two records are reset separately: Presented empties the span of rows, TakeChanged the
    // flag. Both must be done here, or the setup's drawing would count as the case's change.
    vga.Presented();
    vga.TakeChanged();
    EXPECT_EQ(vga.View().changedBegin, vga.View().changedEnd) << "nothing yet: " << c.what;
    c.change(vga);
    EXPECT_EQ(vga.View().changedBegin, c.begin) << c.what;
    EXPECT_EQ(vga.View().changedEnd, c.end) << c.what;
    // Whether or not a pixel changed, the drawing is presented as a frame.
    EXPECT_TRUE(vga.TakeChanged()) << c.what;
  }
  Vga vga;
  vga.SetMode(VideoMode::Graphics320x200);
  vga.Presented();
  // One pixel in pixel row 7 gives the span 7 to 8, not the eight rows of its text cell.
  vga.StoreLinear(320 * 7 + 4, 9);
  EXPECT_EQ(vga.View().changedBegin, 7);
  EXPECT_EQ(vga.View().changedEnd, 8);
  vga.Presented();
  vga.TakeChanged();
  vga.StoreLinear(320 * 7 + 4, 9);
  EXPECT_EQ(vga.View().changedBegin, vga.View().changedEnd) << "the same pixel stored again";
  EXPECT_TRUE(vga.TakeChanged());
}

// Whatever the program draws, every pixel that differs from the picture last presented lies
// in the rows the view names.
TEST(Vga, NoPixelChangesOutsideTheRowsNamed) {
  Vga vga;
  // With a fixed seed, a failure at some step comes back when the same build is run again.
  std::uint32_t seed = 12345;
  auto next = [&](int below) {
    // Unsigned arithmetic wraps at 32 bits by definition. The low bits of such a generator repeat
    // after short periods, so the lowest eight are shifted out before the remainder is taken.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(below));
  };
  std::vector<std::uint8_t> shown;
  for (int step = 0; step < 4000; ++step) {
    switch (next(12)) {
    // The two ends are drawn independently, so the first row may lie below the last; the rows
    // named must hold for such a call too.
    case 0: vga.ScrollUp(1 + next(vga.rows()), 1 + next(vga.rows())); break;
    case 1: {
      const int row = 1 + next(vga.rows());
      vga.ScrollUp(row, row); // the row cleared
      break;
    }
    case 2: vga.UnderlineCell(1 + next(vga.rows()), 1 + next(vga.columns()), 1 + next(15)); break;
    case 3:
      // Offsets run up to 99 past the end, so a few stores fall outside the pixels.
      vga.StoreLinear(static_cast<std::size_t>(next(Vga::kLinearSize + 100)),
                      static_cast<std::uint8_t>(next(256)));
      break;
    case 4:
      // One chance in 12 times one in 40 makes about eight switches in 4000 steps, which leaves
      // long stretches of drawing in one mode.
      if (next(40) == 0) {
        vga.SetMode(next(2) == 0 ? VideoMode::Graphics320x200 : VideoMode::Graphics640x480);
      }
      break;
    default:
      // Rows and columns run from 0 to one past the grid, so cells just off each edge are tried as
      // well.
      vga.DrawCell(next(vga.rows() + 2), next(vga.columns() + 2),
                   static_cast<std::uint8_t>(next(256)), static_cast<std::uint8_t>(next(16)));
    }
    // About one step in five is presented, so the span usually has to gather several changes
    // before it is checked.
    if (next(5) != 0) {
      continue;
    }
    const FrameView view = vga.View();
    const auto width = static_cast<std::size_t>(view.width);
    // Nothing is compared before the first picture is kept, nor when the size has changed with the
    // mode: 64000 pixels cannot be matched row by row with 307200.
    if (shown.size() == width * static_cast<std::size_t>(view.height)) {
      for (int y = 0; y < view.height; ++y) {
        // Named rows are skipped, so a span that is too wide passes here; the table of cases in
        // the test above holds it to exact ends.
        if (y >= view.changedBegin && y < view.changedEnd) {
          continue;
        }
        ASSERT_TRUE(std::equal(view.pixels + y * width, view.pixels + (y + 1) * width,
                               shown.begin() + static_cast<std::ptrdiff_t>(y * width)))
            << "row " << y << " changed outside rows " << view.changedBegin << "-"
            << view.changedEnd << " at step " << step;
      }
    }
    // The copy and Presented must stay together. A drawing between them would be missing from the
    // copy and wiped from the span, and the next comparison would fail.
    shown.assign(view.pixels, view.pixels + width * static_cast<std::size_t>(view.height));
    vga.Presented();
  }
}

} // namespace
} // namespace gh
