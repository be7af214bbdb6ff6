// The game folder chosen and made, the supplied Score.Dat copied into it whole.
// SPDX-License-Identifier: MIT
#include "app/GameFolder.h"

#include <cerrno>

#include "host/FileCalls.h"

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
    return {fs::absolute(PathFromUtf8(*gameDirectory), error), installedData};
  }
  if (!installedData.empty()) {
    return {DataHome(environment) / kProgramFolder, installedData};
  }
  return {fs::current_path(error), {}};
}

bool MakeGameFolder(const GameFolder& folder, std::string& failure, FileCalls& calls) {
  FileFailure failed;
  if (!MakeDirectories(folder.directory.string(), failed, calls)) {
    failure =
        "cannot use the game folder " + folder.directory.string() + ": " + ErrorText(failed.error);
    return false;
  }
  return true;
}

namespace {

constexpr std::size_t kMaxScoreBytes = 1024 * 1024;

// Whether the folder's Score.Dat is one that an earlier start's copy left broken: empty, or
// the supplied file cut short.
bool IsBrokenCopy(const std::string& own, const std::string& supplied, FileCalls& calls) {
  FileInfo info;
  if (calls.InfoOfName(own, info) != 0 || info.kind != FileKind::Regular) {
    return false;
  }
  if (info.size == 0) {
    return true;
  }
  const FileReading reading = ReadFileSafely(own, kMaxScoreBytes, calls);
  return reading.outcome == FileReading::Outcome::Read && reading.bytes.size() < supplied.size() &&
         supplied.starts_with(reading.bytes);
}

} // namespace

bool CopySuppliedScore(const GameFolder& folder, std::string& failure, FileCalls& calls) {
  const std::string own = (folder.directory / "Score.Dat").string();
  std::string real;
  const bool followed = FollowLinks(own, real, calls) == 0;
  // What a killed save or copy left goes at every start, whether or not one is made now.
  if (followed) {
    RemoveLeftovers(real, calls);
  }
  // No copy where none is needed, nor through another user's link (the game reports it).
  if (folder.supplied.empty() || !followed) {
    return true;
  }
  const std::string supplied = (folder.supplied / "Score.Dat").string();
  FileInfo info;
  if (calls.InfoOfName(real, info) == 0 && info.kind != FileKind::Regular) {
    return true; // not a file of the game's: the game reports it
  }
  const bool exists = calls.InfoOfName(real.empty() ? own : real, info) == 0;
  const FileReading reading = ReadFileSafely(supplied, kMaxScoreBytes, calls);
  if (reading.outcome == FileReading::Outcome::Missing) {
    return true;
  }
  if (reading.outcome == FileReading::Outcome::Refused) {
    failure = "cannot copy " + supplied + " to " + own + ": " + ErrorText(reading.failure.error);
    return false;
  }
  if (exists && !IsBrokenCopy(real, reading.bytes, calls)) {
    return true;
  }
  // Made again from the start: what is there holds nothing worth keeping.
  if (exists && calls.Remove(real) != 0) {
    return true; // the game then reads what is there, as it would have anyway
  }
  FileFailure failed;
  // Never over a Score.Dat that another start made meanwhile.
  if (!WriteFileSafely(own, reading.bytes, failed, {.replaceExisting = false}, calls) &&
      failed.error != EEXIST) {
    failure = "cannot copy " + supplied + " to " + own + ": " + ErrorText(failed.error);
    return false;
  }
  return true;
}

} // namespace gh
