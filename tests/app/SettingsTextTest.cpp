// A new settings file as the player's system has its text files, on every system the game is
// built for (these tests also run under Wine).
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Settings.h"

namespace gh {
namespace {

TEST(SettingsText, ANewFileHasTheSystemsLineEndsAndNamesOnlyItsFolders) {
  Settings settings;
  settings.windowWidth = 800;
  settings.windowHeight = 600;
  settings.windowX = 10;
  settings.windowY = 20;
  const std::string text = SettingsText(settings);
#ifdef _WIN32
  const std::string lineEnd = "\r\n";
  for (const char* foreign : {"xdg-user-dir", "~/"}) {
    EXPECT_EQ(text.find(foreign), std::string::npos) << foreign;
  }
#else
  const std::string lineEnd = "\n";
#endif
  ASSERT_TRUE(text.ends_with(lineEnd));
  std::size_t lines = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    ++lines;
    EXPECT_EQ(text.substr(at + 1 - lineEnd.size(), lineEnd.size()), lineEnd) << "line " << lines;
  }
  EXPECT_EQ(text.find("\r\r"), std::string::npos);
  // It reads back as it was written, with nothing to report.
  std::vector<SettingsProblem> problems;
  EXPECT_EQ(ParseSettings(text, problems), settings);
  EXPECT_TRUE(problems.empty());
  // A value the game changes later keeps the file's line ends, and so does a key added.
  Settings changed = settings;
  changed.volume = 40;
  const std::string updated = UpdatedSettingsText(text, changed);
  EXPECT_NE(updated.find(lineEnd + "volume = 40" + lineEnd), std::string::npos) << updated;
}

} // namespace
} // namespace gh
