// The player's folders on POSIX systems: the XDG base folders and the pictures folder.
// SPDX-License-Identifier: MIT
#include "app/UserFolders.h"

#include "host/SafeFiles.h"

#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace gh {
namespace {

// Finds the player's folders by trying sources in order until one is usable. Variables come
// through the lookup the caller passes in, and ProcessEnvironment is the one backed by the real
// environment. ConfigHome and DataHome share BaseFolder, which falls back on HomeFolder.
// PicturesFolder reads a file under ConfigHome, and ScreenshotFolder builds on PicturesFolder when
// the setting is empty.
std::filesystem::path HomeFolder(const EnvironmentLookup& environment) {
  if (std::optional<std::string> home = environment("HOME"); home && !home->empty()) {
    return *home;
  }
  if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir) {
    return account->pw_dir;
  }
  return "/";
}

std::filesystem::path BaseFolder(const EnvironmentLookup& environment, const std::string& variable,
                                 const std::filesystem::path& underHome) {
  // An empty value is not an absolute path either, so one test sends unset, empty and relative
  // values to the fallback.
  if (std::optional<std::string> value = environment(variable);
      value && std::filesystem::path(*value).is_absolute()) {
    return *value;
  }
  return HomeFolder(environment) / underHome;
}

} // namespace

const char* const kProgramFolder = "glimmerhunter";

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  if (const char* value = std::getenv(name.c_str())) {
    return std::string(value);
  }
  return std::nullopt;
}

std::filesystem::path ConfigHome(const EnvironmentLookup& environment) {
  return BaseFolder(environment, "XDG_CONFIG_HOME", ".config");
}

std::filesystem::path DataHome(const EnvironmentLookup& environment) {
  return BaseFolder(environment, "XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::filesystem::path PicturesFolder(const EnvironmentLookup& environment) {
  const std::filesystem::path home = HomeFolder(environment);
  // Read whole rather than through a file stream: a stream would set up the C++ runtime's
  // locales at start, which is most of the runtime's code made resident for one small file.
  constexpr std::size_t kLongestDirsFile = 64 * 1024;
  const FileReading dirs =
      ReadFileSafely((ConfigHome(environment) / "user-dirs.dirs").string(), kLongestDirsFile);
  const std::string_view key = "XDG_PICTURES_DIR=\"";
  std::string_view rest;
  // A failed read leaves rest empty, so the loop is skipped and the default at the end holds.
  if (dirs.outcome == FileReading::Outcome::Read) {
    rest = dirs.bytes;
  }
  while (!rest.empty()) {
    // A last line without a newline gives npos, which is cut to the remaining size; the clamp
    // below then empties rest and ends the loop.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line.starts_with(key) || !line.ends_with('"')) {
      continue;
    }
    // The key includes the opening quote, so only the closing one is taken off:
    // XDG_PICTURES_DIR="$HOME/Bilder" has 31 characters, and 31 - 18 - 1 leaves the 12 of
    // $HOME/Bilder.
    const std::string value(line.substr(key.size(), line.size() - key.size() - 1));
    if (value.starts_with("$HOME/")) {
      return home / value.substr(6);
    }
    if (std::filesystem::path(value).is_absolute()) {
      return value;
    }
  }
  return home / "Pictures";
}

std::filesystem::path ScreenshotFolder(const std::string& setting,
                                       const EnvironmentLookup& environment) {
  if (setting.empty()) {
    return PicturesFolder(environment) / "Glimmerhunter";
  }
  if (setting == "~" || setting.starts_with("~/")) {
    // A lone "~" has size 1, so substr(1) gives an empty rest, where substr(2) would throw;
    // "~/shots" gives "shots".
    return HomeFolder(environment) / setting.substr(std::min<std::size_t>(2, setting.size()));
  }
  return setting;
}

} // namespace gh
