// The help panel's lines at every window size.
// SPDX-License-Identifier: MIT
#include "host/sdl/HelpPanel.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/sdl/Scaling.h"
#include "host/sdl/SdlHostOptions.h"

namespace gh {
namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// At every size, down to the smallest window, each line fits the panel and the panel fits the
// picture at the glyphs' own size; a folder shows whole where a line has room for it, and
// otherwise its beginning and its end, which names the program's folder.
TEST(HelpPanel, EveryLineFitsFromTheSmallestWindowUpAndTheFoldersKeepTheirEnds) {
  struct SizeCase {
    const char* what;
    int width, height;
    int columns, rows; // what the panel has room for
  };
  const SizeCase sizes[] = {
      {"the smallest window", 320, 240, 38, 14},
      {"a 400 x 300 window", 400, 300, 48, 17},
      {"640 x 480", 640, 480, 78, 29},
      {"fullscreen at 1920 x 1080 (the picture 1440 x 1080)", 1440, 1080, 88, 32},
  };
  struct FolderCase {
    const char* what;
    HelpFolders folders;
  };
  const std::string deep = "/home/a-player-with-a-long-name/games/with/many/levels/of/folders";
  const FolderCase folders[] = {
      {"a usual home",
       {"/home/ann/.local/share/glimmerhunter/replays", "/home/ann/Pictures/Glimmerhunter"}},
      {"deep folders", {deep + "/glimmerhunter/replays", deep + "/Pictures/Glimmerhunter"}},
      {"Windows",
       {"C:\\Users\\ann\\Saved Games\\Glimmerhunter\\replays",
        "C:\\Users\\ann\\Pictures\\Glimmerhunter"}},
      {"none known", {}},
  };
  for (const SizeCase& size : sizes) {
    const PictureBox box = FitPicture(size.width, size.height, false);
    for (const FolderCase& f : folders) {
      SCOPED_TRACE(std::string(size.what) + ", " + f.what);
      const std::vector<std::string> lines = HelpLinesFor(box, f.folders);
      EXPECT_EQ(lines, HelpLines(f.folders, size.columns, size.rows));
      EXPECT_LE(lines.size(), static_cast<std::size_t>(size.rows));
      for (const std::string& line : lines) {
        EXPECT_LE(line.size(), static_cast<std::size_t>(size.columns)) << line;
      }
      EXPECT_TRUE(Contains(lines, "Alt+Enter, F11  fullscreen and back"));
      EXPECT_TRUE(Contains(lines, "--play FILE"));
      for (const std::string& folder : {f.folders.replays, f.folders.screenshots}) {
        if (folder.empty()) {
          continue;
        }
        const bool fits = folder.size() + 2 <= static_cast<std::size_t>(size.columns);
        EXPECT_EQ(Contains(lines, folder), fits) << folder;
        EXPECT_TRUE(Contains(lines, folder.substr(folder.size() - 14))) << folder;
      }
      EXPECT_EQ(Contains(lines, "Screenshots are saved in"), !f.folders.screenshots.empty());
    }
  }
}

TEST(HelpPanel, AFolderBeyondAsciiShowsOneMarkForEachCharacter) {
  const HelpFolders folders{"/home/zoë/.local/share/glimmerhunter/replays",
                            "/home/zoë/Bilder/Glimmerhunter"};
  const auto lines = HelpLines(folders, 78, 29);
  EXPECT_TRUE(Contains(lines, "/home/zo?/.local/share/glimmerhunter/replays"));
  EXPECT_TRUE(Contains(lines, "/home/zo?/Bilder/Glimmerhunter"));
}

} // namespace
} // namespace gh
