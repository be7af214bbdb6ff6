// Where the program plays: the game folder, its supplied files, its Score.Dat copy and lock.
// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/UserFolders.h"
#include "host/FileCalls.h"
#include "host/SafeFiles.h"

namespace gh {

// Where the program plays: the folder it reads and writes the game's files in (its current
// directory while it runs), and the installed game's supplied files behind it.
struct GameFolder {
  std::filesystem::path directory;
  // Read where the directory lacks a file; empty when the program runs from its build tree.
  std::filesystem::path supplied;
};

// The supplied files of an installed program: the data folder that lies where the install
// put it relative to the executable (../share/games/glimmerhunter from its bin folder), or empty
// when there is none (the program in its build tree).
std::filesystem::path InstalledDataFolder(const std::filesystem::path& executable);

// --game-dir when given; otherwise the player's folder ($XDG_DATA_HOME/glimmerhunter) for an
// installed program and the current directory in the build tree, as it has always played.
GameFolder ChooseGameFolder(const std::optional<std::string>& gameDirectory,
                            const std::filesystem::path& installedData,
                            const EnvironmentLookup& environment);

// Makes the folder (and those above it) when it is missing. Returns false with the reason
// when it cannot.
bool MakeGameFolder(const GameFolder& folder, std::string& failure,
                    FileCalls& calls = HostFileCalls());

// Gives the player's folder its own Score.Dat, a copy of the supplied one, when it has none:
// the best score is the player's to change. The copy appears whole or not at all. A copy
// that an earlier start left broken (empty, or cut short of the supplied file) is made again;
// any other file there is the player's and stays as it is. Returns false with the reason when
// it cannot.
bool CopySuppliedScore(const GameFolder& folder, std::string& failure,
                       FileCalls& calls = HostFileCalls());

// Keeps a second copy of the program from playing in the same folder (the two would rewrite
// one Tmp.Dat): an exclusive lock on a file of the folder's (host/SafeFiles.h), held until
// the process ends.
using GameFolderLock = FolderLock;

} // namespace gh
