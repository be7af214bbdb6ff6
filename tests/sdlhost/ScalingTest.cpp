// The picture's scaling: its box, the taps, the stretched frame, the window's place, the volume.
// SPDX-License-Identifier: MIT
#include "host/sdl/Scaling.h"

#include <gtest/gtest.h>

#include "host/Volume.h"
#include "host/sdl/Picture.h"
#include "host/sdl/Stretch.h"
#include "host/sdl/WindowPlacement.h"

#include <algorithm>
#include <cstring>

#include <cmath>
#include <tuple>

namespace gh::test {
namespace {

TEST(FitPicture, FourByThreeFitOrWholeMultiplesCentred) {
  struct Case {
    int width, height;
    bool integerScale;
    PictureBox expected;
  };
  const Case cases[] = {
      {640, 480, false, {0, 0, 640, 480}},
      {640, 480, true, {0, 0, 640, 480}},
      {1000, 500, false, {167, 0, 666, 500}},
      {1000, 500, true, {180, 10, 640, 480}},
      {800, 1000, false, {0, 200, 800, 600}},
      {1920, 1080, false, {240, 0, 1440, 1080}},
      {1920, 1080, true, {320, 60, 1280, 960}},
      {1280, 1024, true, {0, 32, 1280, 960}},
      {1920, 1440, true, {0, 0, 1920, 1440}},
      // Just short of twice the picture: once, with the rest black.
      {1279, 959, true, {319, 239, 640, 480}},
      // Smaller than the picture: no whole multiple fits, so the picture is fitted.
      {400, 300, true, {0, 0, 400, 300}},
      {600, 480, true, {0, 15, 600, 450}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitPicture(c.width, c.height, c.integerScale), c.expected)
        << c.width << " x " << c.height << (c.integerScale ? " integer" : " fit");
  }
}

// How much of the window each frame pixel gets along one axis, in window pixels.
std::vector<double> Coverage(int source, int target, ScalingMode mode) {
  std::vector<double> coverage(static_cast<std::size_t>(source));
  for (const StretchTap& tap : StretchTaps(source, target, mode)) {
    coverage[static_cast<std::size_t>(tap.from)] += (256 - tap.next) / 256.0;
    if (tap.next != 0) {
      coverage[static_cast<std::size_t>(tap.from) + 1] += tap.next / 256.0;
    }
  }
  return coverage;
}

// At 2.25 times (1080 lines) the nearest pixel makes some strokes 2 pixels wide and others
// 3; the sharp scaling gives every frame pixel its 2.25, softening only the edges. At a whole
// multiple the two are the same.
TEST(StretchTaps, SharpGivesEveryPixelItsShareAndIsTheNearestAtWholeMultiples) {
  const std::pair<int, int> sizes[] = {{640, 1440}, {480, 1080}, {320, 1440},
                                       {200, 1080}, {640, 800},  {480, 600}};
  for (const auto& [source, target] : sizes) {
    const double share = static_cast<double>(target) / source;
    const std::vector<double> sharp = Coverage(source, target, ScalingMode::Sharp);
    const std::vector<double> nearest = Coverage(source, target, ScalingMode::Nearest);
    for (int i = 1; i + 1 < source; ++i) { // the edges also take what lies beyond them
      EXPECT_NEAR(sharp[static_cast<std::size_t>(i)], share, 0.11)
          << source << " to " << target << ", pixel " << i;
    }
    const auto [low, high] = std::minmax_element(nearest.begin() + 1, nearest.end() - 1);
    EXPECT_GE(*high - *low, 1.0) << source << " to " << target << ": nearest is uneven";
  }
  for (const auto& [source, target] : {std::pair{640, 1280}, {200, 400}, {320, 960}, {480, 480}}) {
    EXPECT_EQ(StretchTaps(source, target, ScalingMode::Sharp),
              StretchTaps(source, target, ScalingMode::Nearest))
        << source << " to " << target;
  }
}

struct Surfaces {
  SDL_Surface* frame;
  SDL_Surface* target;
  ~Surfaces() {
    SDL_FreeSurface(frame);
    SDL_FreeSurface(target);
  }
};

// A frame of colour indexes with a palette of its own, and a window surface.
Surfaces MakeSurfaces(int frameWidth, int frameHeight, int targetWidth, int targetHeight) {
  Surfaces made{
      SDL_CreateRGBSurfaceWithFormat(0, frameWidth, frameHeight, 8, SDL_PIXELFORMAT_INDEX8),
      SDL_CreateRGBSurfaceWithFormat(0, targetWidth, targetHeight, 32, SDL_PIXELFORMAT_XRGB8888)};
  SDL_Color colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i] = SDL_Color{static_cast<Uint8>(i * 7), static_cast<Uint8>(255 - i),
                           static_cast<Uint8>(i * 13), 255};
  }
  SDL_SetPaletteColors(made.frame->format->palette, colours, 0, 256);
  auto* pixels = static_cast<std::uint8_t*>(made.frame->pixels);
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < frameWidth; ++x) {
      pixels[y * made.frame->pitch + x] = static_cast<std::uint8_t>((x / 3 + y / 5 * 7) % 256);
    }
  }
  return made;
}

std::vector<std::uint32_t> PixelsOf(const SDL_Surface& surface) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < surface.h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(surface.pixels) + y * surface.pitch);
    pixels.insert(pixels.end(), row, row + surface.w);
  }
  return pixels;
}

// The nearest mode draws exactly what the stretch of old drew; and redrawing only the rows
// of a frame that changed leaves the same window as drawing it whole, in both modes.
TEST(FrameStretcher, NearestAsBeforeAndChangedRowsAsTheWhole) {
  const SDL_Rect box{240, 0, 1440, 1080};
  for (const auto& [width, height] : {std::pair{640, 480}, std::pair{320, 200}}) {
    Surfaces old = MakeSurfaces(width, height, 1920, 1080);
    Surfaces now = MakeSurfaces(width, height, 1920, 1080);
    SDL_Rect place = box;
    StretchIndexed(*old.frame, *old.target, place);
    FrameStretcher stretcher;
    stretcher.Draw(*now.frame, *now.target, box, ScalingMode::Nearest);
    EXPECT_EQ(PixelsOf(*now.target), PixelsOf(*old.target)) << width << " x " << height;

    for (ScalingMode mode : {ScalingMode::Nearest, ScalingMode::Sharp}) {
      Surfaces whole = MakeSurfaces(width, height, 1920, 1080);
      Surfaces part = MakeSurfaces(width, height, 1920, 1080);
      FrameStretcher partly;
      partly.Draw(*part.frame, *part.target, box, mode);
      const int first = height / 3, last = height / 3 + 20;
      for (SDL_Surface* frame : {whole.frame, part.frame}) {
        for (int y = first; y <= last; ++y) {
          std::memset(static_cast<std::uint8_t*>(frame->pixels) + y * frame->pitch, 200 + y % 7,
                      static_cast<std::size_t>(width));
        }
      }
      const auto [top, bottom] = partly.Draw(*part.frame, *part.target, box, mode, first, last);
      FrameStretcher{}.Draw(*whole.frame, *whole.target, box, mode);
      EXPECT_EQ(PixelsOf(*part.target), PixelsOf(*whole.target)) << width << " x " << height;
      EXPECT_GT(top, 0);
      EXPECT_LT(bottom, box.h / 2) << "only the rows that show the changed ones";
    }
  }
}

// The window opens where it can be used: the remembered size within the least one and the
// screen, on the screen; on a first start the largest whole multiple that fits comfortably.
TEST(PlaceWindow, TheRememberedWindowOnTheScreenAndAComfortableFirstOne) {
  const ScreenBox hd{0, 0, 1920, 1080};
  const ScreenBox laptop{0, 27, 1366, 741}; // a panel along the top
  const ScreenBox second{1920, 0, 2560, 1440};
  struct Case {
    WindowWish wish;
    ScreenBox usable;
    WindowPlace expected;
    const char* what;
  };
  const Case cases[] = {
      {{}, hd, {1280, 960, {}, {}}, "first start at 1080 lines: twice the picture"},
      {{}, laptop, {640, 480, {}, {}}, "first start on a small screen: once"},
      {{}, second, {1280, 960, {}, {}}, "first start at 1440 lines"},
      {{}, ScreenBox{0, 0, 3840, 2160}, {2560, 1920, {}, {}}, "first start at 2160 lines"},
      {{}, ScreenBox{0, 0, 800, 600}, {640, 480, {}, {}}, "a screen too small for two thirds"},
      {{50, 50, 10, 10}, hd, {320, 240, 10, 10}, "shrunk to 50 x 50: the least size"},
      {{1920, 1061, 0, 0}, hd, {1904, 1016, 0, 0}, "left maximised: within the room"},
      {{800, 600, 1700, 900}, hd, {800, 600, 1104, 416}, "partly off the screen: moved on"},
      {{800, 600, -300, -40}, laptop, {800, 600, 0, 27}, "above and left of it"},
      {{800, 600, 2000, 100}, second, {800, 600, 2000, 100}, "on the second screen"},
      {{1000, 700, {}, {}}, hd, {1000, 700, {}, {}}, "no place remembered: centred"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceWindow(c.wish, c.usable), c.expected) << c.what;
  }
}

// With the frame known (Windows knows it before the window is shown) the place is the
// frame's corner and the whole frame, title bar and borders included, stays on the screen.
TEST(PlaceWindow, AKnownFrameStaysWholeOnTheScreen) {
  const ScreenBox hd{0, 0, 1920, 1080};
  const ScreenBox laptop{0, 27, 1366, 741}; // a panel along the top
  const FrameBorders thin{23, 4, 4, 4};     // a title bar and thin borders at 96 DPI
  const FrameBorders doubled{62, 16, 16, 16};
  struct Case {
    WindowWish wish;
    ScreenBox usable;
    FrameBorders frame;
    WindowPlace expected;
    const char* what;
  };
  const Case cases[] = {
      {{700, 520, 200, 100}, hd, thin, {700, 520, 200, 100}, "on the screen: where it was"},
      {{700, 520, -4, -23},
       hd,
       thin,
       {700, 520, 0, 0},
       "above and left: the corner at the screen's"},
      {{700, 520, -4, -23}, laptop, doubled, {700, 520, 0, 27}, "under a panel: below it"},
      {{700, 520, 1900, 1000}, hd, thin, {700, 520, 1212, 533}, "past the right and the bottom"},
      {{1920, 1080, 0, 0},
       laptop,
       doubled,
       {1334, 663, 0, 27},
       "larger than the screen: filling it"},
      {{}, ScreenBox{0, 0, 1920, 1010}, thin, {1280, 960, {}, {}}, "first start: room for twice"},
      {{}, ScreenBox{0, 0, 1920, 1010}, doubled, {640, 480, {}, {}}, "first start: room for once"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceWindow(c.wish, c.usable, c.frame), c.expected) << c.what;
  }
}

// The volume is a decibel scale: every step of 10 is 4 dB, so 50 is a tenth of the
// amplitude (-20 dB), not a half; 0 is silence, and nothing is ever louder than the game.
TEST(ScaleToVolume, ScalesEverySampleByTheVolumesDecibels) {
  const std::int16_t samples[] = {32767, -32768, 1000, -999, 1};
  struct Case {
    int percent;
    std::vector<std::int16_t> expected;
  };
  const Case cases[] = {
      {100, {32767, -32768, 1000, -999, 1}}, {90, {20674, -20675, 630, -630, 0}},
      {50, {3276, -3277, 100, -99, 0}},      {0, {0, 0, 0, 0, 0}},
      {150, {32767, -32768, 1000, -999, 1}}, {-5, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> out{7, 7, 7, 7, 7, 7, 7};
    ScaleToVolume(samples, std::size(samples), c.percent, out);
    EXPECT_EQ(out, c.expected) << c.percent << " %";
  }
}

TEST(Volume, StepsAreEvenInDecibelsAndStayInRange) {
  for (int percent = 20; percent <= 100; percent += 10) {
    EXPECT_NEAR(VolumeDecibels(percent) - VolumeDecibels(percent - 10), 4.0, 1e-9) << percent;
  }
  EXPECT_NEAR(20 * std::log10(VolumeGain(50)), -20.0, 1e-9);
  EXPECT_EQ(VolumeGain(0), 0.0);
  const std::tuple<int, int, int> steps[] = {
      {100, 1, 100}, {100, -1, 90}, {10, -1, 0}, {0, -1, 0}, {0, 1, 10}, {55, 1, 60}, {55, -1, 50},
  };
  for (const auto& [from, step, to] : steps) {
    EXPECT_EQ(VolumeStepped(from, step), to) << from << " by " << step;
  }
  EXPECT_EQ(VolumeText(70), "Volume 70% (-12 dB)");
  EXPECT_EQ(VolumeText(0), "Volume 0% (silent)");
}

} // namespace
} // namespace gh::test
