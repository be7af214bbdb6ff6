// The player's folders: settings, game data, pictures and screenshots, and the environment.
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace gh {

// Looks up an environment variable; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// The process's own environment.
std::optional<std::string> ProcessEnvironment(const std::string& name);

// The per-user folders of the XDG base directories: $XDG_CONFIG_HOME and $XDG_DATA_HOME,
// or ~/.config and ~/.local/share when they are unset, empty or not absolute paths. The home
// folder is $HOME, or the account's when HOME is unset. On Windows: %APPDATA% for the
// settings and the player's Saved Games for the game (UserFoldersWindows.cpp).
std::filesystem::path ConfigHome(const EnvironmentLookup& environment);
std::filesystem::path DataHome(const EnvironmentLookup& environment);

// The player's pictures folder, as xdg-user-dir PICTURES names it: XDG_PICTURES_DIR in
// user-dirs.dirs of the config folder ("$HOME/..." or an absolute path), else ~/Pictures.
std::filesystem::path PicturesFolder(const EnvironmentLookup& environment);

// Where F12 saves: the folder the setting names ("~/" for the home folder), or Glimmerhunter
// in the pictures folder when it names none.
std::filesystem::path ScreenshotFolder(const std::string& setting,
                                       const EnvironmentLookup& environment);

// The program's own folder in each of them: "glimmerhunter", and "Glimmerhunter" on Windows.
extern const char* const kProgramFolder;

// A path from UTF-8 text (a command-line argument), which std::filesystem takes as bytes on
// POSIX but in the code page of the C library on Windows.
inline std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// A path as UTF-8 text, to show it.
inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

} // namespace gh
