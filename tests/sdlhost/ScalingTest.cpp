#include "host/sdl/Scaling.h"

#include <gtest/gtest.h>

#include "host/sdl/Volume.h"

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

TEST(ScaleToVolume, ScalesEverySampleByThePercentage) {
  const std::int16_t samples[] = {32767, -32768, 1000, -999, 1};
  struct Case {
    int percent;
    std::vector<std::int16_t> expected;
  };
  const Case cases[] = {
      {100, {32767, -32768, 1000, -999, 1}},
      {50, {16383, -16384, 500, -499, 0}},
      {0, {0, 0, 0, 0, 0}},
      {150, {32767, -32768, 1000, -999, 1}}, // never louder than the game made it
      {-5, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> out{7, 7, 7, 7, 7, 7, 7};
    ScaleToVolume(samples, std::size(samples), c.percent, out);
    EXPECT_EQ(out, c.expected) << c.percent << " %";
  }
}

} // namespace
} // namespace gh::test
