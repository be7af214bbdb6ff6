// The window's drawing: changed rows, the message and note over them, palettes, long lines.
// SPDX-License-Identifier: MIT
#include "host/sdl/WindowDrawing.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "DummyVideo.h"
#include "host/Host.h"
#include "host/sdl/MessageLine.h"
#include "host/sdl/Scaling.h"

namespace gh {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Colours as 0xRRGGBB, which compare and print plainly.
std::uint32_t Packed(Rgb c) {
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

struct Frame {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight, 1);
  std::array<Rgb, 256> palette{};

  Frame() {
    palette[1] = Rgb{200, 40, 40};
    palette[2] = Rgb{40, 200, 40};
  }
  FrameView view() const { return FrameView{kWidth, kHeight, pixels.data(), &palette}; }
  // The frame naming rows begin..end-1 as the only ones changed.
  FrameView view(int begin, int end) const {
    return FrameView{kWidth, kHeight, pixels.data(), &palette, begin, end};
  }
  void FillRows(int first, int last, std::uint8_t colour) {
    std::fill(pixels.begin() + first * kWidth, pixels.begin() + (last + 1) * kWidth, colour);
  }
};

// What the window should show: the frame as it stands (a 640 x 480 window shows it 1:1)
// and the message over it, drawn on a surface of its own.
std::vector<std::uint32_t> Expected(const Frame& frame, const std::string& message,
                                    const std::string& note = "") {
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_XRGB8888);
  for (int y = 0; y < kHeight; ++y) {
    auto* row =
        reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < kWidth; ++x) {
      const Rgb c = frame.palette[frame.pixels[static_cast<std::size_t>(y * kWidth + x)]];
      row[x] = SDL_MapRGB(surface->format, c.r, c.g, c.b);
    }
  }
  if (!note.empty()) {
    DrawNote(*surface, PictureBox{0, 0, kWidth, kHeight}, note);
  }
  if (!message.empty()) {
    DrawMessage(*surface, PictureBox{0, 0, kWidth, kHeight}, message);
  }
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      Rgb c;
      const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
      SDL_GetRGB(reinterpret_cast<const Uint32*>(row)[x], surface->format, &c.r, &c.g, &c.b);
      pixels.push_back(Packed(c));
    }
  }
  SDL_FreeSurface(surface);
  return pixels;
}

std::vector<std::uint32_t> Shown(const WindowDrawing& drawing) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      pixels.push_back(Packed(drawing.PixelShown(x, y).value_or(Rgb{1, 2, 3})));
    }
  }
  return pixels;
}

TEST(WindowDrawing, ChangedRowsKeepTheMessageOverThePictureAndAMessageGoesWithARedraw) {
  test::DummyVideo video;
  WindowDrawing drawing(video.window(), ScalingMode::Sharp);
  EXPECT_EQ(drawing.PixelShown(0, 0), std::nullopt) << "nothing before the first frame";

  Frame frame;
  drawing.Present(frame.view(), "Paused");
  EXPECT_EQ(drawing.messageShown(), "Paused");
  ASSERT_TRUE(Shown(drawing) == Expected(frame, "Paused"));

  // Rows under the message and below it change: the message stays over the new rows.
  frame.FillRows(0, 40, 2);
  drawing.Present(frame.view(), "Paused");
  ASSERT_TRUE(Shown(drawing) == Expected(frame, "Paused")) << "the message drawn over";

  // The message ends: the whole picture comes back without it, and rows alone are drawn again.
  drawing.Redraw("");
  EXPECT_EQ(drawing.messageShown(), "");
  ASSERT_TRUE(Shown(drawing) == Expected(frame, ""));
  frame.FillRows(300, 301, 2);
  drawing.Present(frame.view(), "");
  ASSERT_TRUE(Shown(drawing) == Expected(frame, ""));
  EXPECT_EQ(drawing.PixelShown(kWidth, 0), std::nullopt) << "outside the window";
}

// The program's note stays in the picture's bottom-left corner through changed rows under it
// and through redraws, with a passing message over the top as well.
TEST(WindowDrawing, TheNoteStaysUnderThePictureThroughChangedRowsAndMessages) {
  test::DummyVideo video;
  WindowDrawing drawing(video.window(), ScalingMode::Sharp);
  Frame frame;
  drawing.Present(frame.view(), "");
  const std::string note = "the game file Speed.Dat was not found in /home/ann/games";
  drawing.SetNote(note);
  drawing.Redraw("");
  ASSERT_TRUE(Shown(drawing) == Expected(frame, "", note));

  frame.FillRows(440, 479, 2); // under the note
  drawing.Present(frame.view(440, 480), "");
  ASSERT_TRUE(Shown(drawing) == Expected(frame, "", note)) << "the note drawn over new rows";
  drawing.Present(frame.view(), "Muted");
  ASSERT_TRUE(Shown(drawing) == Expected(frame, "Muted", note));
  drawing.Redraw("");
  ASSERT_TRUE(Shown(drawing) == Expected(frame, "", note)) << "the message gone, the note kept";
}

// A message of several lines, or one too long for the picture's width, is drawn in as many
// lines of the band, broken at blanks and path separators.
TEST(WindowDrawing, ALongMessageIsBrokenIntoLinesThatFitThePicture) {
  EXPECT_EQ(WrapText("one\ntwo", 10), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(WrapText("settings.ini line 4: not a key", 12),
            (std::vector<std::string>{"settings.ini", "line 4: not", "a key"}));
  EXPECT_EQ(WrapText("in /home/ann/.local/share", 12),
            (std::vector<std::string>{"in /home/", "ann/.local/", "share"}));
  EXPECT_EQ(WrapText("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_EQ(WrapText("", 4), (std::vector<std::string>{""}));

  test::DummyVideo video;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_XRGB8888);
  const PictureBox box{0, 0, kWidth, kHeight};
  const SDL_Rect one = DrawMessage(*surface, box, "Muted");
  const SDL_Rect two = DrawMessage(*surface, box, "Muted\nno sound device: playing silent");
  EXPECT_EQ(two.h - one.h, 16) << "a line more";
  const SDL_Rect wrapped = DrawMessage(*surface, box, std::string(100, 'x'));
  EXPECT_LE(wrapped.x + wrapped.w, kWidth - 8) << "inside the picture's margin";
  EXPECT_EQ(wrapped.h - one.h, 16);
  const SDL_Rect note = DrawNote(*surface, box, "Muted");
  EXPECT_EQ(note.y + note.h, kHeight - 8) << "at the bottom, inside the margin";
  SDL_FreeSurface(surface);
}

TEST(WindowDrawing, APaletteChangeAloneRecoloursTheWholePicture) {
  test::DummyVideo video;
  WindowDrawing drawing(video.window(), ScalingMode::Sharp);
  Frame frame;
  frame.FillRows(100, 479, 2);
  drawing.Present(frame.view(), "");
  frame.palette[1] = Rgb{10, 20, 250};
  frame.palette[2] = Rgb{250, 250, 0};
  drawing.Present(frame.view(), "");
  ASSERT_TRUE(Shown(drawing) == Expected(frame, ""));
}

// The window draws from the sender's pixels: only the rows a frame names are drawn again,
// an expose draws the pixels as they stand, and a frame from other pixels is drawn whole.
TEST(WindowDrawing, OnlyTheRowsNamedAreDrawnAgainFromTheSendersPixels) {
  test::DummyVideo video;
  WindowDrawing drawing(video.window(), ScalingMode::Sharp);
  Frame frame;
  drawing.Present(frame.view(), "");
  Frame before = frame;

  frame.FillRows(300, 301, 2);
  frame.FillRows(10, 10, 2); // not named: left as shown until the window is drawn again
  drawing.Present(frame.view(300, 302), "");
  before.FillRows(300, 301, 2);
  ASSERT_TRUE(Shown(drawing) == Expected(before, "")) << "rows 300-301 alone drawn again";

  drawing.Redraw(""); // an expose
  ASSERT_TRUE(Shown(drawing) == Expected(frame, "")) << "the pixels as they stand";

  Frame other;
  other.FillRows(0, 99, 2);
  drawing.Present(other.view(0, 0), "");
  ASSERT_TRUE(Shown(drawing) == Expected(other, "")) << "a frame from other pixels";
}

} // namespace
} // namespace gh
