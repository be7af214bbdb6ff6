// The VGA's default palettes: the 16 standard colours, a grey ramp and the 256 colours' hues.
// SPDX-License-Identifier: MIT
#include <array>

#include "host/Host.h"
#include "platform/Vga.h"

namespace gh {
namespace {

// The DAC holds 6-bit levels (0-63); the host gets 8 bits, the top bits repeated below.
constexpr std::uint8_t Widen(int level) {
  return static_cast<std::uint8_t>(level << 2 | level >> 4);
}

constexpr Rgb Level(int r, int g, int b) {
  return {Widen(r), Widen(g), Widen(b)};
}

// The 16 standard colours: each channel off (0) or on (42), the bright eight with 21 added
// to every channel; brown (6) has its green at 21 rather than 42.
constexpr std::array<Rgb, 16> kStandard = {
    Level(0, 0, 0),    Level(0, 0, 42),   Level(0, 42, 0),   Level(0, 42, 42),
    Level(42, 0, 0),   Level(42, 0, 42),  Level(42, 21, 0),  Level(42, 42, 42),
    Level(21, 21, 21), Level(21, 21, 63), Level(21, 63, 21), Level(21, 63, 63),
    Level(63, 21, 21), Level(63, 21, 63), Level(63, 63, 21), Level(63, 63, 63),
};

// Entries 16-31: a grey ramp from black to white.
constexpr std::array<int, 16> kGreyRamp = {0,  5,  8,  11, 14, 17, 20, 24,
                                           28, 32, 36, 40, 45, 50, 56, 63};

// Entries 32-247: for each intensity (high, medium, low) and, within it, each saturation
// (high, medium, low), 24 hues around the colour circle. A hue's channels take one of
// five levels; these are the five for each intensity and saturation.
constexpr int kSteps = 5;
constexpr int kHues = 24;
constexpr std::array<std::array<std::array<int, kSteps>, 3>, 3> kHueLevels = {{
    {{{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}}},
    {{{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}}},
    {{{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}}},
}};

// The colour circle as steps (0-4) of red, green and blue: it starts at blue and moves one
// channel at a time, four steps per sixth of the circle: red up, blue down, green up, red
// down, blue up, green down.
struct HueStep {
  int r, g, b;
};

constexpr std::array<HueStep, kHues> ColourCircle() {
  std::array<HueStep, kHues> circle{};
  HueStep step{0, 0, 4};
  constexpr std::array<int, 6> channel = {0, 2, 1, 0, 2, 1}; // 0 red, 1 green, 2 blue
  constexpr std::array<int, 6> direction = {+1, -1, +1, -1, +1, -1};
  for (int i = 0; i < kHues; ++i) {
    circle[i] = step;
    int sixth = i / 4;
    int* value = channel[sixth] == 0 ? &step.r : channel[sixth] == 1 ? &step.g : &step.b;
    *value += direction[sixth];
  }
  return circle;
}

constexpr std::array<Rgb, 256> BuildDefaultPalette() {
  std::array<Rgb, 256> palette{};
  for (int i = 0; i < 16; ++i) {
    palette[i] = kStandard[i];
    palette[16 + i] = Level(kGreyRamp[i], kGreyRamp[i], kGreyRamp[i]);
  }
  constexpr auto circle = ColourCircle();
  int index = 32;
  for (const auto& intensity : kHueLevels) {
    for (const auto& levels : intensity) {
      for (const HueStep& hue : circle) {
        palette[index++] = Level(levels[hue.r], levels[hue.g], levels[hue.b]);
      }
    }
  }
  // 248-255 stay black.
  return palette;
}

constexpr std::array<Rgb, 256> kDefaultPalette = BuildDefaultPalette();

} // namespace

const std::array<Rgb, 256>& DefaultPalette256() {
  return kDefaultPalette;
}

Rgb StandardColour(int index) {
  return kStandard[static_cast<std::size_t>(index) & 15];
}

} // namespace gh
