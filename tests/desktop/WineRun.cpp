// Runs under Wine in scratch folders of their own (tests/wine/run-under-wine.sh).
// SPDX-License-Identifier: MIT
#include "WineRun.h"

#include <gtest/gtest.h>

namespace gh::test {
namespace {

namespace fs = std::filesystem;

const fs::path kWindowsBuild = GH_WINDOWS_BUILD_DIR;

// The folders of a prefix's users (C:\users\<name>), Public aside.
std::vector<fs::path> Users(const fs::path& prefix) {
  std::vector<fs::path> users;
  std::error_code error;
  // With the error argument, a users folder that cannot be opened gives an empty list instead of
  // an exception.
  for (const auto& entry : fs::directory_iterator(prefix / "drive_c" / "users", error)) {
    if (entry.path().filename() != "Public") {
      users.push_back(entry.path());
    }
  }
  return users;
}

} // namespace

fs::path WindowsPackageFolder() {
  // Unlike Users(), this throws when the build folder itself cannot be opened. Entries come in no
  // set order, so two matching folders would make the choice arbitrary.
  for (const auto& entry : fs::directory_iterator(kWindowsBuild)) {
    if (entry.is_directory() && fs::exists(entry.path() / "glimmerhunter.exe") &&
        fs::is_directory(entry.path() / "data")) {
      return entry.path();
    }
  }
  return {};
}

fs::path WindowsProgram() {
  // With no package this is the bare relative name, not an empty path, so check
  // WindowsPackageFolder() first.
  return WindowsPackageFolder() / "glimmerhunter.exe";
}

fs::path WineTemplate() {
  return kWindowsBuild / "wine-template";
}

std::vector<std::string> UserFoldersNotItsOwn(const fs::path& prefix) {
  static const std::vector<std::string> kUserFolders = {
      "Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos", "AppData", "Saved Games"};
  std::vector<std::string> notOwn;
  for (const fs::path& user : Users(prefix)) {
    for (const std::string& name : kUserFolders) {
      // symlink_status does not follow links, so a link to a real directory is listed too, as is a
      // missing folder.
      if (!fs::is_directory(fs::symlink_status(user / name))) {
        notOwn.push_back((user / name).string());
      }
    }
  }
  return notOwn;
}

WineRun::WineRun() : scratch_(fs::temp_directory_path(), ScratchDirectory::Enter::No) {
  // This first run of the script is also what makes the prefix, so it must come before the drive_c
  // check.
  ready_ = Wait() && fs::is_directory(prefix() / "drive_c");
  EXPECT_TRUE(ready_) << "no Wine prefix could be made in " << prefix() << " from "
                      << WineTemplate() << " (make windows makes it)";
}

WineRun::~WineRun() {
  // Runs before scratch_ is destroyed, so the folder outlives the processes that use it.
  Wait();
}

fs::path WineRun::UserFolder(const fs::path& inside) const {
  const std::vector<fs::path> users = Users(prefix());
  return users.size() == 1 ? users[0] / inside : fs::path();
}

fs::path WineRun::SettingsFile() const {
  return UserFolder("AppData/Roaming/Glimmerhunter/settings.ini");
}

void WineRun::WriteSettings(const std::string& text) const {
  fs::create_directories(SettingsFile().parent_path());
  WriteBytes(SettingsFile(), text);
}

bool WineRun::SetDpi(int dpi) const {
  // The wait lets the session that ran reg end, so the next program starts in a new one with the
  // value set.
  return Run({"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
              "/d", std::to_string(dpi), "/f"}) &&
         Wait();
}

std::vector<std::string> WineRun::Command(const std::vector<std::string>& arguments) const {
  // Command({"--game-dir", "X"}) gives --in, scratch folder, template, program, --game-dir, X; the
  // script itself is Setup()'s executable.
  std::vector<std::string> words = {"--in", scratch_.path().string(), WineTemplate().string(),
                                    WindowsProgram().string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

RunningGame::Setup WineRun::Setup() const {
  // SDL picks Windows' own video driver; Wine reads the command line as UTF-8.
  return {.prepare = {},
          .executable = GH_WINE_RUN,
          .environment = {{"SDL_VIDEODRIVER", ""},
                          {"SDL_AUDIODRIVER", "dummy"},
                          {"WINEDEBUG", "-all"},
                          {"LC_ALL", "C.UTF-8"}}};
}

bool WineRun::Wait() const {
  return Run({"--wait"});
}

ProgramStart WineRun::Under(const std::vector<std::string>& words) const {
  ProgramStart start;
  start.executable = GH_WINE_RUN;
  start.arguments = {"--in", scratch_.path().string(), WineTemplate().string()};
  start.arguments.insert(start.arguments.end(), words.begin(), words.end());
  start.environment = {
      {"DISPLAY", ""}, {"SDL_AUDIODRIVER", "dummy"}, {"WINEDEBUG", "-all"}, {"LC_ALL", "C.UTF-8"}};
  // Only a default: a caller may change the returned start before using it, as the held score test
  // does with 300.
  start.timeoutSeconds = 120;
  return start;
}

std::string WineRun::UnderShell(const std::string& command) const {
  // The paths must hold no single quote. The command is left unquoted for the shell to split, and
  // Under()'s environment is not carried over.
  return "'" + std::string(GH_WINE_RUN) + "' --in '" + scratch_.path().string() + "' '" +
         WineTemplate().string() + "' " + command;
}

bool WineRun::Run(const std::vector<std::string>& words) const {
  const ProgramEnd end = RunProgram(Under(words));
  // A status of 0 counts only together with exited.
  return end.exited && end.status == 0;
}

} // namespace gh::test
