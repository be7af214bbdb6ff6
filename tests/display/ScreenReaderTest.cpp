// The tests' screen reader: text by position, unreadable pixels, the cursor, presented frames.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/headless/HeadlessHost.h"
#include "platform/Vga.h"
#include "support/ScreenReader.h"
#include "support/TestMachine.h"

namespace gh {
namespace {

using namespace test;

// Text is in the display's own character codes, one byte a cell. The cast keeps codes above 127,
// such as C9h, from turning negative where char is signed.
void Print(Vga& vga, int row, int column, std::string_view text, std::uint8_t colour) {
  for (char c : text) {
    vga.DrawCell(row, column++, static_cast<std::uint8_t>(c), colour);
  }
}

TEST(ScreenReader, RowsKeepEveryColumnSoThatTextCanBeFoundByPosition) {
  Vga vga;
  vga.SetMode(VideoMode::Graphics640x480);
  Print(vga, 3, 5, "Hi there", 14);
  Print(vga, 3, 79, "\xC9\xCD", 9); // double-line corner and bar at the right edge
  std::string row = ReadRow(vga, 3);
  ASSERT_EQ(row.size(), 80u);
  // Columns count from 1 but the string from 0, so column 5 is index 4.
  EXPECT_EQ(row.substr(4, 8), "Hi there");
  EXPECT_EQ(row.substr(78), "\xC9\xCD");
  EXPECT_EQ(Cp437ToUtf8(row.substr(78)), "\u2554\u2550");
  EXPECT_EQ(ReadRow(vga, 4), std::string(80, ' '));
  EXPECT_EQ(FindText(vga, "there"), (TextPosition{3, 8}));
  EXPECT_EQ(FindText(vga, "nowhere"), std::nullopt);
  std::vector<int> colours = ReadRowColours(vga, 3);
  EXPECT_EQ(colours[3], 0);
  EXPECT_EQ(colours[4], 14);
  EXPECT_EQ(colours[6], 0) << "the blank between the words";
  EXPECT_EQ(colours[79], 9);
}

TEST(ScreenReader, PixelsThatFormNoGlyphAreUnreadable) {
  Vga vga;
  vga.SetMode(VideoMode::Graphics320x200);
  // Two colours in one cell: not something a print makes.
  vga.DrawCell(1, 1, 219, 5);
  vga.StoreLinear(0, 6);
  // With two colours in the cell there is no single one to report, hence -1.
  EXPECT_EQ(ReadCell(vga, 1, 1), (Cell{0, -1, false}));
  // A lone pixel is no character of the font.
  vga.StoreLinear(320 * 8 + 8 + 3, 7);
  // The pixel at x = 11, y = 8 falls in row 2, column 2. Its colour is still reported, though no
  // character matches.
  EXPECT_EQ(ReadCell(vga, 2, 2), (Cell{0, 7, false}));
  // An unreadable cell becomes a NUL in the row, so the expected string needs its length given.
  EXPECT_EQ(ReadRow(vga, 2).substr(0, 3), std::string(" \0 ", 3));
}

TEST(ScreenReader, ReadsTheCharacterAboveATextCursor) {
  for (VideoMode mode : {VideoMode::Graphics640x480, VideoMode::Graphics320x200}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Vga vga;
    vga.SetMode(mode);
    Print(vga, 2, 1, "AB", 14);
    FrameView view = vga.View();
    // The pixels are copied, so the cursor painted below does not reach the display.
    PresentedFrame frame{
        view.width, view.height,
        std::vector<std::uint8_t>(view.pixels, view.pixels + view.width * view.height),
        *view.palette};
    // A cursor in colour 15 across the bottom two pixel rows of columns 2 and 3.
    const int bottom = 2 * vga.cellHeight() - 1;
    for (int y = bottom - 1; y <= bottom; ++y) {
      for (int x = 8; x < 24; ++x) {
        frame.pixels[static_cast<std::size_t>(y) * frame.width + x] = 15;
      }
    }
    EXPECT_EQ(ReadCell(frame, 2, 1), (Cell{'A', 14}));
    EXPECT_EQ(ReadCell(frame, 2, 2), (Cell{'B', 14, true, 15}));
    EXPECT_EQ(ReadCell(frame, 2, 3), (Cell{' ', 0, true, 15}));
    EXPECT_EQ(ReadRow(frame, 2).substr(0, 4), "AB  ");
    // Only full rows make a cursor: a half-lit one leaves the cell unreadable.
    frame.pixels[static_cast<std::size_t>(bottom) * frame.width + 16] = 0;
    EXPECT_FALSE(ReadCell(frame, 2, 3).readable);
  }
}

TEST(ScreenReader, ReadsThePresentedFrameLikeTheDisplay) {
  TestMachine pc;
  pc.vga().SetMode(VideoMode::Graphics320x200);
  Print(pc.vga(), 25, 35, "Score", 15);
  // Servicing the machine is what presents the picture to the host.
  pc.machine.Service();
  ASSERT_TRUE(pc.host.HasPresented());
  const PresentedFrame& frame = pc.host.lastFrame();
  EXPECT_EQ(ReadRow(frame, 25), ReadRow(pc.vga(), 25));
  EXPECT_EQ(FindText(frame, "Score"), (TextPosition{25, 35}));
  EXPECT_EQ(ReadCell(frame, 25, 35), (Cell{'S', 15}));
}

} // namespace
} // namespace gh
