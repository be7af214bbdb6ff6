#include "app/UserFolders.h"

#include <cstdlib>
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

} // namespace gh
