// The screen's text as the page's screen reader region reads it back from the picture.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/web/WebScreenText.h"

namespace gh {
namespace {

// A font of three glyphs, all other codes blank: code 1 a bar, 2 a box, 3 a stroke under a
// bar; code 2 is the character U+2592, and the others as their codes.
constexpr std::array<std::uint8_t, 16> kBlank{};
constexpr std::array<std::uint8_t, 16> kBar{0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 16> kBox{0, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0,
                                            0, 0,    0,    0,    0,    0,    0,    0};
constexpr std::array<std::uint8_t, 16> kBarAndStroke{0, 0, 0, 0, 0xFF, 0, 0,    0,
                                                     0, 0, 0, 0, 0,    0, 0x18, 0};

const std::uint8_t* Glyph(std::uint8_t code) {
  switch (code) {
  case 'A': return kBar.data();
  case 'B': return kBox.data();
  case 'C': return kBarAndStroke.data();
  case 'D': return kBar.data(); // drawn as A is: read as A, the lower code
  default: return kBlank.data();
  }
}

char32_t Character(std::uint8_t code) {
  return code == 'B' ? U'\u2592' : static_cast<char32_t>(code);
}

struct Picture {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(640 * 480, 0);

  void Draw(int row, int column, const std::array<std::uint8_t, 16>& glyph, std::uint8_t colour) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        if ((glyph[static_cast<std::size_t>(y)] & (0x80 >> x)) != 0) {
          pixels[static_cast<std::size_t>(row * 16 + y) * 640 + column * 8 + x] = colour;
        }
      }
    }
  }
};

TEST(WebScreenText, EachCellReadsAsTheGlyphDrawnInItWhateverItsColour) {
  const ScreenTextReader reader({Glyph, Character});
  Picture picture;
  picture.Draw(0, 0, kBar, 15);
  picture.Draw(0, 1, kBox, 4);
  picture.Draw(0, 3, kBarAndStroke, 9);
  picture.Draw(29, 79, kBox, 1); // the last cell
  picture.Draw(5, 2, kBar, 3);
  picture.pixels[(5 * 16 + 15) * 640 + 2 * 8] = 3; // a pixel of no glyph: a blank
  picture.Draw(7, 10, kBar, 2);
  picture.Draw(7, 10, kBox, 2); // two glyphs over each other: no glyph of the font
  const auto row = [&](int at, int width = 640, int height = 480) {
    return reader.Row(picture.pixels.data(), width, height, at);
  };
  EXPECT_EQ(row(0), "A\u2592 C");
  EXPECT_EQ(row(29), std::string(79, ' ') + "\u2592");
  EXPECT_EQ(row(5), "");
  EXPECT_EQ(row(7), "");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(30), "") << "past the last row";
  EXPECT_EQ(row(0, 320, 200), "") << "a picture mode";
}

} // namespace
} // namespace gh
