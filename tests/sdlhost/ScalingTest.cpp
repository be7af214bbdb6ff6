#include "host/sdl/Scaling.h"

#include <gtest/gtest.h>

#include "host/sdl/Volume.h"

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
