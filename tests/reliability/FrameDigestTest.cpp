// The frame digests a replay is checked by: made row by row, reading again only the rows a
// frame says may have changed, and still a digest of the whole picture.
// SPDX-License-Identifier: MIT
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "replay/OutputTracker.h"

namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 8;

struct Picture {
  int width = kWidth;
  int height = kHeight;
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight, 1);
  std::array<gh::Rgb, 256> palette{};

  gh::FrameView View(int changedBegin = 0, int changedEnd = std::numeric_limits<int>::max()) const {
    return {width, height, pixels.data(), &palette, changedBegin, changedEnd};
  }
};

std::uint64_t DigestOf(const gh::FrameView& frame) {
  gh::OutputTracker tracker;
  tracker.OnPresent(frame);
  return tracker.lastFrameDigest();
}

TEST(FrameDigestTest, AFrameDrawnRowByRowHasTheDigestOfTheSamePictureShownWhole) {
  Picture picture;
  gh::OutputTracker tracker;
  tracker.OnPresent(picture.View());
  // Two rows change; the frame says rows 2 to 5 may have.
  picture.pixels[3 * kWidth + 7] = 9;
  picture.pixels[4 * kWidth + 0] = 5;
  tracker.OnPresent(picture.View(2, 6));
  EXPECT_EQ(tracker.lastFrameDigest(), DigestOf(picture.View()));
  // Nothing changed: an empty band keeps every row's digest.
  tracker.OnPresent(picture.View(0, 0));
  EXPECT_EQ(tracker.lastFrameDigest(), DigestOf(picture.View()));
}

TEST(FrameDigestTest, EveryChangeToThePictureChangesTheDigest) {
  const std::uint64_t plain = DigestOf(Picture{}.View());
  struct Change {
    const char* what;
    std::function<void(Picture&)> apply;
  };
  const Change changes[] = {
      {"the first pixel", [](Picture& p) { p.pixels.front() = 2; }},
      {"the last pixel", [](Picture& p) { p.pixels.back() = 2; }},
      {"the end of a middle row", [](Picture& p) { p.pixels[4 * kWidth - 1] = 2; }},
      {"a palette entry", [](Picture& p) { p.palette[200].g = 1; }},
      {"the same bytes in other rows", [](Picture& p) { p.width = kHeight, p.height = kWidth; }},
  };
  for (const Change& change : changes) {
    Picture picture;
    change.apply(picture);
    EXPECT_NE(DigestOf(picture.View()), plain) << change.what;
  }
  // And the same change in another row is another picture.
  Picture first, second;
  first.pixels[1 * kWidth] = 7;
  second.pixels[2 * kWidth] = 7;
  EXPECT_NE(DigestOf(first.View()), DigestOf(second.View()));
}

TEST(FrameDigestTest, AFrameOfAnotherSizeIsReadWholeWhateverItsBandSays) {
  Picture small;
  gh::OutputTracker tracker;
  tracker.OnPresent(small.View());
  Picture wide;
  wide.width = 2 * kWidth;
  wide.pixels.assign(static_cast<std::size_t>(wide.width * wide.height), 6);
  tracker.OnPresent(wide.View(0, 0));
  EXPECT_EQ(tracker.lastFrameDigest(), DigestOf(wide.View()));
}

} // namespace
