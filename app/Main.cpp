#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/GameFolder.h"
#include "app/Program.h"
#include "app/Settings.h"
#include "app/UserFolders.h"
#include "app/WindowIcon.h"
#include "host/sdl/SdlHost.h"
#include "platform/Machine.h"

namespace {

int Fail(const std::string& reason) {
  std::fprintf(stderr, "glimmerhunter: %s\n", reason.c_str());
  return 1;
}

// The settings file's values with the command line's for this start laid over them.
gh::Settings ForThisStart(gh::Settings settings, const gh::CommandLine& command) {
  settings.fullscreen = command.fullscreen.value_or(settings.fullscreen);
  settings.integerScale = command.integerScale.value_or(settings.integerScale);
  settings.volume = command.volume.value_or(settings.volume);
  settings.pauseWhenInactive = command.pauseWhenInactive.value_or(settings.pauseWhenInactive);
  return settings;
}

gh::SdlHostOptions HostOptions(const gh::Settings& settings, const gh::GameFolder& folder) {
  gh::SdlHostOptions options;
  options.fullscreen = settings.fullscreen;
  options.integerScale = settings.integerScale;
  options.volume = settings.volume;
  options.pauseWhenInactive = settings.pauseWhenInactive;
  options.windowWidth = settings.windowWidth;
  options.windowHeight = settings.windowHeight;
  options.screenshotDirectory = folder.directory / "screenshots";
  options.icon = {gh::kWindowIconSize, gh::kWindowIconSize, gh::kWindowIconPixels};
  return options;
}

// What is kept for the next start: the file's settings, the window's size as it was left,
// and fullscreen when the player switched it while playing.
gh::Settings ToRemember(gh::Settings stored, const gh::Settings& started,
                        const gh::SdlWindowState& window) {
  if (window.fullscreen != started.fullscreen) {
    stored.fullscreen = window.fullscreen;
  }
  stored.windowWidth = std::clamp(window.windowWidth, gh::kMinWindowSide, gh::kMaxWindowSide);
  stored.windowHeight = std::clamp(window.windowHeight, gh::kMinWindowSide, gh::kMaxWindowSide);
  return stored;
}

// Makes the game folder, takes its lock, gives it its own Score.Dat and makes it the current
// directory. Returns false with the reason when one of them fails.
// A folder that cannot be locked at all is played in unguarded, as said once.
bool EnterGameFolder(const gh::GameFolder& folder, gh::GameFolderLock& lock, std::string& failure) {
  if (!gh::MakeGameFolder(folder, failure)) {
    return false;
  }
  switch (lock.Take(folder.directory.string(), failure)) {
  case gh::GameFolderLock::Outcome::Held: break;
  case gh::GameFolderLock::Outcome::Unguarded:
    std::fprintf(stderr, "glimmerhunter: %s\n", failure.c_str());
    break;
  case gh::GameFolderLock::Outcome::Busy:
  case gh::GameFolderLock::Outcome::Failed: return false;
  }
  if (!gh::CopySuppliedScore(folder, failure)) {
    return false;
  }
  std::error_code error;
  std::filesystem::current_path(folder.directory, error);
  if (error) {
    failure = "cannot play in " + folder.directory.string() + ": " + error.message();
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  const gh::CommandLine command = gh::ParseCommandLine({argv + 1, argv + argc});
  switch (command.action) {
  case gh::CommandLine::Action::ShowHelp: std::fputs(gh::UsageText().c_str(), stdout); return 0;
  case gh::CommandLine::Action::ShowVersion:
    std::fputs(gh::VersionText().c_str(), stdout);
    return 0;
  case gh::CommandLine::Action::Refuse:
    std::fprintf(stderr, "glimmerhunter: %s\n%s", command.error.c_str(), gh::UsageText().c_str());
    return 2;
  case gh::CommandLine::Action::Play: break;
  }

  const std::filesystem::path settingsFile =
      gh::SettingsFileIn(gh::ConfigHome(gh::ProcessEnvironment));
  const gh::SettingsFile stored = gh::ReadSettingsFile(settingsFile);
  if (stored.state == gh::SettingsFile::State::Unreadable) {
    std::fprintf(stderr,
                 "glimmerhunter: %s; the default settings hold, and the file is left as it is\n",
                 stored.unreadable.c_str());
  }
  for (const gh::SettingsProblem& problem : stored.problems) {
    std::fprintf(stderr, "glimmerhunter: %s line %d: %s; the line is ignored\n",
                 settingsFile.c_str(), problem.line, problem.reason.c_str());
  }
  const gh::Settings settings = ForThisStart(stored.settings, command);

  std::error_code unknown; // the executable's path: without it, the program plays in place
  const gh::GameFolder folder = gh::ChooseGameFolder(
      command.gameDirectory,
      gh::InstalledDataFolder(std::filesystem::read_symlink("/proc/self/exe", unknown)),
      gh::ProcessEnvironment);
  std::string failure;
  gh::GameFolderLock lock;
  if (!EnterGameFolder(folder, lock, failure)) {
    return Fail(failure);
  }

  std::unique_ptr<gh::SdlHost> host = gh::SdlHost::Open(failure, HostOptions(settings, folder));
  if (!host) {
    return Fail(failure);
  }
  int status;
  {
    gh::Machine machine(*host, gh::MachineOptions::FromEnvironment(*host));
    machine.files().SetReadFallback(folder.supplied.string());
    status = gh::RunProgram(machine);
  }
  if (!gh::WriteSettingsFile(settingsFile, stored,
                             ToRemember(stored.settings, settings, host->windowState()), failure)) {
    std::fprintf(stderr, "glimmerhunter: %s\n", failure.c_str());
  }
  return status;
}
