// The VGA's default palettes in both modes, and the 16 standard colours at their head.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "host/Host.h"
#include "platform/Vga.h"

namespace gh {
namespace {

struct PaletteEntry {
  int index;
  int r, g, b;
};

void ExpectEntries(const std::array<Rgb, 256>& palette, std::initializer_list<PaletteEntry> table) {
  for (const PaletteEntry& e : table) {
    SCOPED_TRACE("entry " + std::to_string(e.index));
    EXPECT_EQ(palette[e.index].r, e.r);
    EXPECT_EQ(palette[e.index].g, e.g);
    EXPECT_EQ(palette[e.index].b, e.b);
  }
}

TEST(VgaPalette, Mode13hDefaultPaletteHasTheStandardColoursGreyRampHueGroupsAndBlackTail) {
  Vga vga;
  vga.SetMode(VideoMode::Graphics320x200);
  ExpectEntries(vga.palette(),
                {
                    // The 16 standard colours (6-bit levels 0, 21, 42, 63 widened to 8 bits).
                    {0, 0, 0, 0},
                    {1, 0, 0, 170},
                    {6, 170, 85, 0}, // brown, not dark yellow
                    {7, 170, 170, 170},
                    {8, 85, 85, 85},
                    {15, 255, 255, 255},
                    // The grey ramp runs from black to white.
                    {16, 0, 0, 0},
                    {17, 20, 20, 20},
                    {23, 97, 97, 97},
                    {31, 255, 255, 255},
                    // High intensity, high saturation: the colour circle starts at blue and
                    // passes magenta, red, yellow, green and cyan four steps apart.
                    {32, 0, 0, 255},
                    {33, 65, 0, 255},
                    {36, 255, 0, 255},
                    {40, 255, 0, 0},
                    {44, 255, 255, 0},
                    {48, 0, 255, 0},
                    {52, 0, 255, 255},
                    {55, 0, 65, 255},
                    // Medium and low saturation of high intensity, then medium and low
                    // intensity, each starting again at blue.
                    {56, 125, 125, 255},
                    {80, 182, 182, 255},
                    {104, 0, 0, 113},
                    {176, 0, 0, 65},
                    {247, 44, 48, 65},
                    {248, 0, 0, 0},
                    {255, 0, 0, 0},
                });
}

TEST(VgaPalette, Mode12hLoadsTheSixteenStandardColoursAndNothingElse) {
  Vga vga;
  vga.SetMode(VideoMode::Graphics320x200);
  vga.SetMode(VideoMode::Graphics640x480);
  ExpectEntries(vga.palette(), {
                                   {0, 0, 0, 0},
                                   {2, 0, 170, 0},
                                   {4, 170, 0, 0},
                                   {9, 85, 85, 255},
                                   {12, 255, 85, 85},
                                   {14, 255, 255, 85},
                                   {15, 255, 255, 255},
                               });
  for (int i = 16; i < 256; ++i) {
    const Rgb& entry = vga.palette()[i];
    EXPECT_EQ(entry.r + entry.g + entry.b, 0) << "entry " << i << " left over from mode 13h";
  }
}

TEST(VgaPalette, StandardColoursAreTheFirstSixteenOfTheDefaultPalette) {
  for (int i = 0; i < 16; ++i) {
    const Rgb standard = StandardColour(i);
    const Rgb& entry = DefaultPalette256()[i];
    EXPECT_EQ(standard.r, entry.r) << i;
    EXPECT_EQ(standard.g, entry.g) << i;
    EXPECT_EQ(standard.b, entry.b) << i;
  }
}

} // namespace
} // namespace gh
