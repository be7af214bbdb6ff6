// The player's folders on Windows, in place of UserFolders.cpp: the settings in the roaming
// application data (%APPDATA%\Glimmerhunter), which follows the player from machine to
// machine, and the game folder with its best score in Saved Games\Glimmerhunter, where
// Windows keeps the saves of games since Vista. Screenshots go to Pictures\Glimmerhunter.
// SPDX-License-Identifier: MIT
#include "app/UserFolders.h"

#include <algorithm>
#include <cstdlib>

#include "host/WindowsText.h"
#include <knownfolders.h>
#include <shlobj.h>

namespace gh {
namespace fs = std::filesystem;
namespace {

// A known folder of the player's, or none when Windows has none to give.
std::optional<fs::path> KnownFolder(const KNOWNFOLDERID& which) {
  PWSTR path = nullptr;
  std::optional<fs::path> found;
  if (::SHGetKnownFolderPath(which, KF_FLAG_CREATE, nullptr, &path) == S_OK && path != nullptr) {
    found = fs::path(path);
  }
  ::CoTaskMemFree(path);
  return found;
}

// The variable when it holds an absolute path, else the known folder, else the profile.
fs::path Folder(const EnvironmentLookup& environment, const char* variable,
                const KNOWNFOLDERID& which) {
  if (std::optional<std::string> value = environment(variable)) {
    if (fs::path path = PathFromUtf8(*value); path.is_absolute()) {
      return path;
    }
  }
  if (std::optional<fs::path> known = KnownFolder(which)) {
    return *known;
  }
  if (std::optional<std::string> profile = environment("USERPROFILE")) {
    return PathFromUtf8(*profile);
  }
  return fs::temp_directory_path();
}

} // namespace

const char* const kProgramFolder = "Glimmerhunter";

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  if (const wchar_t* value = ::_wgetenv(Utf16(name).c_str())) {
    return Utf8(value);
  }
  return std::nullopt;
}

fs::path ConfigHome(const EnvironmentLookup& environment) {
  return Folder(environment, "APPDATA", FOLDERID_RoamingAppData);
}

fs::path DataHome(const EnvironmentLookup& /*environment*/) {
  if (std::optional<fs::path> saves = KnownFolder(FOLDERID_SavedGames)) {
    return *saves;
  }
  if (std::optional<fs::path> local = KnownFolder(FOLDERID_LocalAppData)) {
    return *local;
  }
  return fs::temp_directory_path();
}

fs::path PicturesFolder(const EnvironmentLookup& environment) {
  if (std::optional<fs::path> pictures = KnownFolder(FOLDERID_Pictures)) {
    return *pictures;
  }
  if (std::optional<std::string> profile = environment("USERPROFILE")) {
    return PathFromUtf8(*profile) / "Pictures";
  }
  return fs::temp_directory_path();
}

fs::path ScreenshotFolder(const std::string& setting, const EnvironmentLookup& environment) {
  if (setting.empty()) {
    return PicturesFolder(environment) / kProgramFolder;
  }
  if (setting == "~" || setting.starts_with("~/") || setting.starts_with("~\\")) {
    const std::optional<std::string> profile = environment("USERPROFILE");
    return PathFromUtf8(profile.value_or("")) /
           PathFromUtf8(setting.substr(std::min<std::size_t>(2, setting.size())));
  }
  return PathFromUtf8(setting);
}

} // namespace gh
