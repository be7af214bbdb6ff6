// The game's files as a replay knows them: the data files it carries, the supplied files it
// knows by digest, and the files a run wrote.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "replay/Replay.h"

namespace gh {

class OutputTracker;

// The data files whose contents a replay carries, and the supplied files it knows by digest.
extern const std::vector<std::string> kReplayDataFiles;
extern const std::vector<std::string> kReplaySuppliedFiles;
// A data file larger than this is not carried (the game's own are a line each).
constexpr std::size_t kLargestDataFile = 1u << 20;

// Where the program finds its files: its folder, and the installed files behind it (empty for
// none).
struct ReplayFolders {
  std::filesystem::path directory;
  std::filesystem::path supplied;
};

// Reads a regular file whole, never waiting on a pipe or a device; false with the reason.
// The best score is read as the game has it (host/HeldFiles.h).
bool ReadRegularFile(const std::filesystem::path& path, std::size_t limit, std::string& contents,
                     std::string& failure);
// Where the game finds a file: its folder first, then the installed files.
std::optional<std::filesystem::path> LocateGameFile(const ReplayFolders& folders,
                                                    const std::string& name);
// A file's contents where the game finds it, none when it finds none.
std::optional<std::string> GameFileContents(const ReplayFolders& folders, const std::string& name);

std::vector<ReplayFile> TakeStartFiles(const ReplayFolders& folders);
std::vector<ReplaySuppliedFile> DigestSuppliedFiles(const ReplayFolders& folders);
// Each file the run wrote, with its contents' digest as it is in directory now.
std::vector<WrittenFile> DigestWrittenFiles(const std::filesystem::path& directory,
                                            const OutputTracker& tracker);
// What the run has come to now: its score, the tracker's digests and the files in directory.
ReplayResult ResultNow(const OutputTracker& tracker, const std::filesystem::path& directory,
                       std::int32_t score);

} // namespace gh
