#include "app/UserFolders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace gh {
namespace {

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
  std::ifstream dirs(ConfigHome(environment) / "user-dirs.dirs");
  const std::string key = "XDG_PICTURES_DIR=\"";
  for (std::string line; std::getline(dirs, line);) {
    if (!line.starts_with(key) || !line.ends_with('"')) {
      continue;
    }
    const std::string value = line.substr(key.size(), line.size() - key.size() - 1);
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
    return HomeFolder(environment) / setting.substr(std::min<std::size_t>(2, setting.size()));
  }
  return setting;
}

} // namespace gh
