// The data files a replay carries, the supplied files' digests and the files a run wrote.
// SPDX-License-Identifier: MIT
#include "replay/GameFiles.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "host/FileCalls.h"
#include "host/HeldFiles.h"
#include "host/SafeFiles.h"
#include "replay/Digest.h"
#include "replay/OutputTracker.h"

namespace gh {

const std::vector<std::string> kReplayDataFiles = {"Speed.Dat", "Score.Dat", "Tmp.Dat"};
const std::vector<std::string> kReplaySuppliedFiles = {"Sprite00.Pic", "Sound00.Snd", "Sound01.Snd",
                                                       "Sound02.Snd",  "Sound03.Snd", "Sound04.Snd",
                                                       "Sound05.Snd"};

namespace {

namespace fs = std::filesystem;

// A data file as a replay carries it, as the game finds it. One in the player's folder is
// carried only where it is the player's own: never through a link at Tmp.Dat (the game
// refuses one) or another user's link, and only a file the player may write (another's file
// put there with a hard link is not), since a replay goes wherever its player sends it.
std::optional<std::string> StartFileContents(const ReplayFolders& folders,
                                             const std::string& name) {
  FileCalls& calls = HostFileCalls();
  if (!folders.directory.empty()) {
    const std::string path = (folders.directory / name).string();
    FileInfo info;
    const int found = calls.InfoOfName(path, info);
    if (found == 0 && info.kind == FileKind::Link && name == "Tmp.Dat") {
      return std::nullopt;
    }
    std::string real;
    if (found == 0 && FollowLinks(path, real, calls) != 0) {
      return std::nullopt;
    }
    if (found == 0 && calls.InfoOfName(real, info) == 0 && info.kind == FileKind::Regular) {
      // One that another program holds cannot be tried for writing; the best score's is then
      // read as the game has it (host/HeldFiles.h).
      FileHandle probe = kNoFile;
      if (const int refused = calls.OpenExisting(real, true, false, probe);
          refused != 0 && refused != EBUSY) {
        return std::nullopt;
      } else if (refused == 0) {
        calls.Close(probe);
      }
      FileReading reading = HostHeldFiles().Read(real, kLargestDataFile, calls);
      if (reading.outcome != FileReading::Outcome::Read) {
        return std::nullopt;
      }
      return std::move(reading.bytes);
    }
  }
  if (!folders.supplied.empty()) {
    return GameFileContents({{}, folders.supplied}, name);
  }
  return std::nullopt;
}

} // namespace

bool ReadRegularFile(const fs::path& path, std::size_t limit, std::string& contents,
                     std::string& failure) {
  // The best score as the game has it: from its stand-in while that stands in for it, or
  // while another program holds it (host/HeldFiles.h).
  FileReading reading = HostHeldFiles().Read(path.string(), limit);
  switch (reading.outcome) {
  case FileReading::Outcome::Read: contents = std::move(reading.bytes); return true;
  case FileReading::Outcome::Missing:
    failure = "cannot read " + path.string() + ": " + std::strerror(ENOENT);
    return false;
  case FileReading::Outcome::Refused: failure = reading.failure.message; return false;
  }
  return false;
}

std::optional<fs::path> LocateGameFile(const ReplayFolders& folders, const std::string& name) {
  std::error_code error;
  for (const fs::path& folder : {folders.directory, folders.supplied}) {
    if (!folder.empty() && fs::is_regular_file(folder / name, error)) {
      return folder / name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> GameFileContents(const ReplayFolders& folders, const std::string& name) {
  std::string contents, failure;
  if (auto path = LocateGameFile(folders, name);
      path && ReadRegularFile(*path, kLargestDataFile, contents, failure)) {
    return contents;
  }
  return std::nullopt;
}

std::vector<ReplayFile> TakeStartFiles(const ReplayFolders& folders) {
  std::vector<ReplayFile> files;
  for (const std::string& name : kReplayDataFiles) {
    files.push_back(ReplayFile{name, StartFileContents(folders, name)});
  }
  return files;
}

std::vector<ReplaySuppliedFile> DigestSuppliedFiles(const ReplayFolders& folders) {
  std::vector<ReplaySuppliedFile> files;
  for (const std::string& name : kReplaySuppliedFiles) {
    std::string contents, failure;
    ReplaySuppliedFile file{name, std::nullopt};
    if (auto path = LocateGameFile(folders, name);
        path && ReadRegularFile(*path, 64u << 20, contents, failure)) {
      file.digest = DigestText(contents);
    }
    files.push_back(file);
  }
  return files;
}

std::vector<WrittenFile> DigestWrittenFiles(const fs::path& directory,
                                            const OutputTracker& tracker) {
  std::vector<WrittenFile> files;
  for (const auto& [name, writes] : tracker.fileWrites()) {
    std::string contents, failure;
    WrittenFile file{name, writes, 0};
    if (ReadRegularFile(directory / name, kLargestDataFile, contents, failure)) {
      file.digest = DigestText(contents);
    }
    files.push_back(file);
  }
  return files;
}

ReplayResult ResultNow(const OutputTracker& tracker, const fs::path& directory,
                       std::int32_t score) {
  ReplayResult result;
  result.score = score;
  result.frames = tracker.frames();
  result.lastFrameDigest = tracker.lastFrameDigest();
  result.portDigest = tracker.portDigest();
  result.outputDigest = tracker.outputDigest();
  result.files = DigestWrittenFiles(directory, tracker);
  return result;
}

} // namespace gh
