#include "app/GameFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace gh {
namespace fs = std::filesystem;

fs::path InstalledDataFolder(const fs::path& executable) {
  const fs::path data = executable.parent_path() / GH_DATA_FROM_BINARY;
  std::error_code error;
  return fs::is_directory(data, error) ? data.lexically_normal() : fs::path();
}

GameFolder ChooseGameFolder(const std::optional<std::string>& gameDirectory,
                            const fs::path& installedData, const EnvironmentLookup& environment) {
  std::error_code error;
  if (gameDirectory) {
    return {fs::absolute(*gameDirectory, error), installedData};
  }
  if (!installedData.empty()) {
    return {DataHome(environment) / "glimmerhunter", installedData};
  }
  return {fs::current_path(error), {}};
}

bool MakeGameFolder(const GameFolder& folder, std::string& failure) {
  std::error_code error;
  fs::create_directories(folder.directory, error);
  if (!error && !fs::is_directory(folder.directory, error)) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) {
    failure = "cannot use the game folder " + folder.directory.string() + ": " + error.message();
    return false;
  }
  return true;
}

bool CopySuppliedScore(const GameFolder& folder, std::string& failure) {
  const fs::path supplied = folder.supplied / "Score.Dat";
  const fs::path own = folder.directory / "Score.Dat";
  std::error_code error;
  if (folder.supplied.empty() || fs::exists(own, error) || !fs::exists(supplied, error)) {
    return true;
  }
  fs::copy_file(supplied, own, error);
  if (!error) {
    // The copy is the player's to rewrite, whatever the installed file's mode.
    fs::permissions(own, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                    error);
  }
  if (error) {
    failure = "cannot copy " + supplied.string() + " to " + own.string() + ": " + error.message();
    return false;
  }
  return true;
}

GameFolderLock::~GameFolderLock() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

GameFolderLock::Outcome GameFolderLock::Take(const fs::path& directory, std::string& failure) {
  fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    failure = "cannot open the game folder " + directory.string() + ": " + std::strerror(errno);
    return Outcome::Failed;
  }
  int status;
  do {
    status = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (status != 0 && errno == EINTR);
  if (status == 0) {
    return Outcome::Held;
  }
  if (errno == EWOULDBLOCK) {
    failure = "the game is already running in " + directory.string();
    return Outcome::Busy;
  }
  return Outcome::Held; // no locks on this file system: play unguarded, as before
}

} // namespace gh
