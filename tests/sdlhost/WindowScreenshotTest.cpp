// F12's screenshot: what a 640 x 480 window shows, or a folder that cannot be made.
// SPDX-License-Identifier: MIT
#include "host/sdl/WindowScreenshot.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DummyVideo.h"
#include "host/Host.h"
#include "host/sdl/Scaling.h"
#include "host/sdl/WindowDrawing.h"
#include "support/PngFile.h"
#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

// A frame whose rows and columns all differ, so that a picture stretched another way than
// the window's shows.
struct Frame {
  int width, height;
  std::vector<std::uint8_t> pixels;
  std::array<Rgb, 256> palette{};

  // Rows lie end to end with no padding: pixel (x, y) is at y * width + x, and Present is given no
  // other row length.
  Frame(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h)) {
    for (int i = 0; i < 256; ++i) {
      // Red and green alone make the 256 colours distinct, so a wrong palette index shows as a
      // wrong colour. Blue wraps: entry 40 gives 280, kept as 24.
      palette[i] = Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>(i * 7)};
    }
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The index wraps at 256: x = 100, y = 10 gives 300 + 110 = 410, kept as 154. Neighbours
        // differ by 3 along a row and by 11 down a column.
        pixels[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint8_t>(x * 3 + y * 11);
      }
    }
  }
  // The view points into this object, so the frame must outlive the drawing's use of it.
  FrameView view() const { return FrameView{width, height, pixels.data(), &palette}; }
};

std::uint32_t ShownAt(const WindowDrawing& drawing, int x, int y) {
  // A place with no pixel becomes a colour that no palette entry above has, since red 1 goes with
  // green 254 there.
  const Rgb c = drawing.PixelShown(x, y).value_or(Rgb{1, 2, 3});
  return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

// A 640 x 480 window shows the picture at the size screenshots have: each screenshot must
// be what it shows, in every scaling and both display modes.
TEST(TakeScreenshot, SavesWhatA640x480WindowShowsAndSaysWhichFile) {
  ScratchDirectory scratch;
  const fs::path folder = scratch.path() / "shots";
  // Runs on through both loops, because the six screenshots go into one folder and are numbered 1
  // to 6.
  int number = 0;
  for (ScalingMode scaling : {ScalingMode::Sharp, ScalingMode::Nearest, ScalingMode::Integer}) {
    for (const Frame& frame : {Frame(320, 200), Frame(640, 480)}) {
      SCOPED_TRACE(testing::Message() << "scaling " << static_cast<int>(scaling) << ", frame "
                                      << frame.width << " x " << frame.height);
      DummyVideo video;
      WindowDrawing drawing(video.window(), scaling);
      // Nothing is saved here and no number is used up: the first saved file is still expected to
      // be number 1.
      EXPECT_EQ(TakeScreenshot(drawing, folder), std::nullopt) << "nothing shown yet";
      drawing.Present(frame.view(), "");
      const auto said = TakeScreenshot(drawing, folder);
      const std::string name = ScreenshotName(++number);
      EXPECT_EQ(said, "screenshot " + name);
      const auto saved = ReadPng(folder / name);
      ASSERT_TRUE(saved);
      ASSERT_EQ(saved->width, kPictureWidth);
      ASSERT_EQ(saved->height, kPictureHeight);
      // Differences are counted so that a wrong picture gives one failure and not one for each of
      // up to 307,200 pixels.
      int differing = 0;
      for (int y = 0; y < kPictureHeight; ++y) {
        for (int x = 0; x < kPictureWidth; ++x) {
          differing += saved->Pixel(x, y) != ShownAt(drawing, x, y) ? 1 : 0;
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

TEST(TakeScreenshot, AFolderThatCannotBeMadeSaysSoOverThePictureAndWhyOnStandardError) {
  ScratchDirectory scratch;
  {
    // A plain file stands where a parent folder is needed, so making "shots" below it fails even
    // for a user whom permissions would not stop.
    std::FILE* file = std::fopen((scratch.path() / "file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  DummyVideo video;
  WindowDrawing drawing(video.window(), ScalingMode::Sharp);
  const Frame frame(320, 200);
  drawing.Present(frame.view(), "");
  // Capturing starts after the window is set up, so the text checked below comes from the
  // screenshot call alone.
  testing::internal::CaptureStderr();
  const auto said = TakeScreenshot(drawing, scratch.path() / "file" / "shots");
  const std::string reported = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "screenshot not saved");
  // Finding the text at position 0 with rfind is a test that the report starts with it.
  EXPECT_EQ(reported.rfind("glimmerhunter: screenshot not saved: ", 0), 0u) << reported;
  EXPECT_NE(reported.find((scratch.path() / "file").string()), std::string::npos) << reported;
}

} // namespace
} // namespace gh::test
