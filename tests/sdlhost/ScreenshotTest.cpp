// Screenshot files: their numbering, and numbered PNGs never written over, or why not.
// SPDX-License-Identifier: MIT
#include "host/sdl/Screenshot.h"

#include <gtest/gtest.h>

#include "support/PngFile.h"
#include "support/ScratchDirectory.h"
#include "support/UnprivilegedAccess.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

// Checks how screenshots are numbered and saved: first the names and the choice of the next
// number, as plain functions on strings, then SaveScreenshot on real folders below a scratch
// directory. Gradient makes the picture that the saving tests write, and one test reads it back to
// compare the pixels. Failures must come back as an empty result with a reason in the string
// passed in.
TEST(ScreenshotNumbering, NamesAndTheNextNumber) {
  EXPECT_EQ(ScreenshotName(1), "glimmerhunter-0001.png");
  EXPECT_EQ(ScreenshotName(42), "glimmerhunter-0042.png");
  // Four digits are the least width, not a limit: 42 is padded to 0042, while 12345 keeps its five
  // digits.
  EXPECT_EQ(ScreenshotName(12345), "glimmerhunter-12345.png");

  struct Case {
    std::vector<std::string> names;
    int next;
  };
  const Case cases[] = {
      {{}, 1},
      {{"glimmerhunter-0001.png"}, 2},
      // After the highest, even with gaps below it.
      {{"glimmerhunter-0010.png", "glimmerhunter-0003.png", "notes.txt"}, 11},
      {{"glimmerhunter-9999.png"}, 10000},
      {{"glimmerhunter-12345.png", "glimmerhunter-0002.png"}, 12346},
      {{"glimmerhunter-7.png"}, 8},
      // Names that only look alike do not count.
      {{"glimmerhunter-.png", "glimmerhunter-00a1.png", "Glimmerhunter-0005.png",
        "glimmerhunter-0005.png.part", "glimmerhunter--005.png", "glimmerhunter-0005.PNG",
        "glimmerhunter-999999999.png", "glimmerhunter-99999999999999999999.png"},
       1},
  };
  for (const Case& c : cases) {
    // The names need not be sorted: 10 listed before 3 still gives 11. Numbers of nine digits and
    // more are passed over, so one absurd name cannot push the numbering to its end.
    EXPECT_EQ(NextScreenshotNumber(c.names), c.next) << ::testing::PrintToString(c.names);
  }
}

// Gives the three channels different values, so that swapped channels or swapped axes show: the
// pixel at x 5, y 3 is 5, 3, 6.
RgbPicture Gradient(int width, int height) {
  RgbPicture picture{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      picture.rgb.push_back(static_cast<std::uint8_t>(x));
      picture.rgb.push_back(static_cast<std::uint8_t>(y));
      picture.rgb.push_back(static_cast<std::uint8_t>(x ^ y));
    }
  }
  return picture;
}

TEST(SaveScreenshot, WritesNumberedPngsIntoAFolderItMakesAndNeverOverwrites) {
  ScratchDirectory scratch;
  // Neither of the two levels exists yet, so the first save has to make both.
  const fs::path folder = scratch.path() / "player" / "screenshots";
  const RgbPicture picture = Gradient(64, 40);
  std::string failure;

  auto first = SaveScreenshot(folder, picture, failure);
  // Must stop the test on failure, since the lines below dereference the result.
  ASSERT_TRUE(first) << failure;
  EXPECT_EQ(*first, folder / "glimmerhunter-0001.png");
  auto read = ReadPng(*first);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 64);
  EXPECT_EQ(read->height, 40);
  EXPECT_EQ(read->rgb, picture.rgb);

  // A file of that name that appeared meanwhile is skipped, not written over.
  WriteBytes(folder / "glimmerhunter-0002.png", "someone else's");
  auto second = SaveScreenshot(folder, picture, failure);
  ASSERT_TRUE(second) << failure;
  EXPECT_EQ(*second, folder / "glimmerhunter-0003.png");
  EXPECT_EQ(ReadBytes(folder / "glimmerhunter-0002.png"), "someone else's");
  // The same picture gives the same bytes, so nothing that varies between saves, such as the
  // number, may go into the file.
  EXPECT_EQ(ReadBytes(*first), ReadBytes(*second));
}

TEST(SaveScreenshot, AFolderThatCannotBeMadeOrWrittenIsAOneLineReason) {
  ScratchDirectory scratch;
  // A plain file where a folder is needed, so that nothing can be made below it.
  WriteBytes(scratch.path() / "file", "x");
  fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  fs::create_directory(scratch.path() / "locked");
  // Readable but not writable: the folder can be listed, yet no file can be created in it.
  fs::permissions(scratch.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                                 fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
  for (const fs::path& folder :
       {scratch.path() / "file" / "screenshots", scratch.path() / "locked"}) {
    // Has to live across the save, as root would write into the locked folder despite its
    // permissions.
    UnprivilegedAccess asAUser;
    std::string failure;
    EXPECT_FALSE(SaveScreenshot(folder, Gradient(4, 4), failure)) << folder;
    EXPECT_NE(failure.find(folder.string()), std::string::npos) << failure;
    EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
  }
  // A failed save leaves no partial file behind.
  EXPECT_TRUE(fs::is_empty(scratch.path() / "locked"));
}

} // namespace
} // namespace gh::test
