// The supplied title picture: a full mode 13h frame buffer, what it shows, made alike each run.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "host/Host.h"
#include "platform/Vga.h"
#include "support/ScratchDirectory.h"

namespace gh {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// One marker byte and three 16-bit words; the pixels start right after them.
constexpr std::size_t kHeaderSize = 7;

// A file that cannot be opened gives an empty vector, not an error, so the tests check the size
// before they index into the result.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> SuppliedPicture() {
  return ReadBytes(std::filesystem::path(GH_GAME_DIR) / "Sprite00.Pic");
}

// The weights add up to 1, so the result stays on the scale of the channels: (255, 255, 0) gives
// about 226, (0, 0, 255) only about 29.
float Luminance(Rgb c) {
  return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

TEST(TitlePicture, IsAFullScreenImageForTheModeThirteenFrameBuffer) {
  const std::vector<std::uint8_t> file = SuppliedPicture();
  // 7 header bytes and 320 * 200 pixels of a byte each. It must stop the test here, as the header
  // is copied without a further check.
  ASSERT_EQ(file.size(), 64007u);
  // Marker FDh, segment A000h, offset 0, length 64000 (FA00h), words little-endian.
  const std::vector<std::uint8_t> header(file.begin(), file.begin() + kHeaderSize);
  EXPECT_EQ(header, (std::vector<std::uint8_t>{0xFD, 0x00, 0xA0, 0x00, 0x00, 0x00, 0xFA}));
}

TEST(TitlePicture, ShowsTheTitleFaceGemAndPromptOnADarkSky) {
  const std::vector<std::uint8_t> file = SuppliedPicture();
  ASSERT_EQ(file.size(), kHeaderSize + kWidth * kHeight);
  const std::array<Rgb, 256>& palette = DefaultPalette256();
  // Rows lie one after another from the top, so (0, 1) is byte 7 + 320 = 327. A byte cannot index
  // past the 256 palette entries.
  auto colourAt = [&](int x, int y) { return palette[file[kHeaderSize + y * kWidth + x]]; };

  // The set is sorted, so its last element is the highest palette entry in use.
  std::set<std::uint8_t> used(file.begin() + kHeaderSize, file.end());
  // Entries 248-255 of the default palette are black fillers that a picture has no use for.
  EXPECT_LT(*used.rbegin(), 248);
  EXPECT_GE(used.size(), 32u);

  struct Region {
    const char* what;
    int top, bottom, left, right; // pixel rows and columns, end exclusive
    std::function<bool(Rgb)> matches;
    int atLeast;
  };
  // Red above blue keeps white and grey out, which the plain bright test lets through.
  const auto brightWarm = [](Rgb c) { return Luminance(c) > 180 && c.r > c.b; };
  const auto bright = [](Rgb c) { return Luminance(c) > 180; };
  const auto yellow = [](Rgb c) { return c.r > 200 && c.g > 150 && c.b < 100; };
  const auto blue = [](Rgb c) { return c.b > 200 && c.r < 150; };
  const auto dark = [](Rgb c) { return Luminance(c) < 60; };
  // The areas overlap and a pixel may count for several: a pure blue is also dark by its
  // luminance. The sky needs 32000 of the 64000 pixels.
  const std::vector<Region> regions = {
      {"golden title lettering at the top", 0, 60, 0, kWidth, brightWarm, 800},
      {"bright prompt near the bottom", 160, kHeight, 0, kWidth, bright, 300},
      {"yellow face on the left", 70, 160, 0, kWidth / 2, yellow, 800},
      {"blue gem on the right", 70, 160, kWidth / 2, kWidth, blue, 1000},
      {"dark sky around them", 0, kHeight, 0, kWidth, dark, kWidth * kHeight / 2},
  };
  for (const Region& region : regions) {
    int count = 0;
    for (int y = region.top; y < region.bottom; ++y) {
      for (int x = region.left; x < region.right; ++x) {
        count += region.matches(colourAt(x, y)) ? 1 : 0;
      }
    }
    EXPECT_GE(count, region.atLeast) << region.what;
  }
}

// One run is compared with the supplied file, so a change to what the tool draws needs a new
// Sprite00.Pic too.
TEST(TitlePicture, GeneratorWritesTheSamePictureEveryRun) {
  const std::filesystem::path tool =
      std::filesystem::path(GH_BUILD_DIR) / "tools" / "MakeTitlePicture";
  const ScratchDirectory scratch(std::filesystem::temp_directory_path(),
                                 ScratchDirectory::Enter::No);
  const std::filesystem::path output = scratch.path() / "TitlePicture.Pic";
  ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
  // The call returns once the tool has ended, so the output can be read next.
  ASSERT_EQ(std::system((tool.string() + " " + output.string()).c_str()), 0);
  EXPECT_TRUE(ReadBytes(output) == SuppliedPicture());
}

} // namespace
} // namespace gh
