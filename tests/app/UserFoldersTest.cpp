// Where screenshots go: the desktop's pictures folder, ~/Pictures, or the one the setting names.
// SPDX-License-Identifier: MIT
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/UserFolders.h"
#include "support/ScratchDirectory.h"

namespace gh::test {
namespace {

namespace fs = std::filesystem;

// Screenshots go where the player keeps pictures: the folder user-dirs.dirs names (as
// xdg-user-dir PICTURES reads it), ~/Pictures without one, or the folder the setting names.
TEST(ScreenshotFolder, ThePicturesFolderOfTheDesktopOrTheOneTheSettingNames) {
  ScratchDirectory directory;
  const fs::path home = directory.path() / "home";
  const fs::path config = home / ".config";
  fs::create_directories(config);
  const std::map<std::string, std::string> variables = {{"HOME", home.string()}};
  const EnvironmentLookup environment = [&](const std::string& name) -> std::optional<std::string> {
    auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional(found->second);
  };
  struct Case {
    const char* userDirs; // nullptr: no user-dirs.dirs
    const char* setting;
    fs::path expected;
  };
  const Case cases[] = {
      {nullptr, "", home / "Pictures/Glimmerhunter"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       "", home / "Bilder/Glimmerhunter"},
      {"XDG_PICTURES_DIR=\"/srv/pictures\"\n", "", "/srv/pictures/Glimmerhunter"},
      {"XDG_PICTURES_DIR=\"relative\"\n", "", home / "Pictures/Glimmerhunter"},
      // The last line without its line end counts; a line that ends in "\r" does not.
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Fotos\"", "",
       home / "Fotos/Glimmerhunter"},
      {"XDG_PICTURES_DIR=\"$HOME/Fotos\"\r\n", "", home / "Pictures/Glimmerhunter"},
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "~/Shots", home / "Shots"},
      {nullptr, "/tmp/shots", "/tmp/shots"},
  };
  for (const Case& c : cases) {
    fs::remove(config / "user-dirs.dirs");
    if (c.userDirs != nullptr) {
      WriteBytes(config / "user-dirs.dirs", c.userDirs);
    }
    EXPECT_EQ(ScreenshotFolder(c.setting, environment), c.expected)
        << (c.userDirs ? c.userDirs : "no user-dirs.dirs") << " / " << c.setting;
  }
}

} // namespace
} // namespace gh::test
